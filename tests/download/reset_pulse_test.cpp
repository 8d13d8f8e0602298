// SPDX-License-Identifier: GPL-2.0-or-later
// The two reset pulses: DTR and RTS in their order, each pulse about 250 ms.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using test::LineChange;
using test::RunRig;
using namespace std::chrono_literals;

TEST(ResetPulse, OrderAndLengthOfBothPulses) {
    RunRig rig;
    rig.display.timerWaitMs = -1;  // as long as the run asks
    rig.Run(test::DataRecord(0, {1, 2}) + "\r\n" + std::string(test::kEndRecord) + "\r\n");
    ASSERT_EQ(rig.outcome, RunOutcome::Success);
    // The length is the run's own, not the operator's.
    EXPECT_EQ(rig.display.waitsAsked, (std::vector<std::chrono::milliseconds>{250ms, 250ms}));

    // After the port is configured (both lines off): DTR on, first pulse,
    // ... writing ..., DTR off, second pulse with DTR off, DTR off at the end.
    ASSERT_EQ(rig.LineTrace(),
              (std::vector<std::string>{"DTR+", "RTS+", "RTS-", "DTR-", "RTS+", "RTS-", "DTR-"}));
    const auto& l = rig.lines;
    const auto firstPulse = l[4].at - l[3].at;
    const auto secondPulse = l[7].at - l[6].at;
    for (const auto pulse : {firstPulse, secondPulse}) {
        EXPECT_GE(pulse, 240ms);
        EXPECT_LT(pulse, 1000ms);
    }
    // DTR goes on right before the first pulse and stays on through the writing.
    EXPECT_LT(l[3].at - l[2].at, 100ms);
}

TEST(ResetPulse, APulseLastsWhileAHandlerHoldsTheTimerWait) {
    RunRig rig;
    rig.display.timerWaitMs = -1;
    // A handler run inside the timer wait (a modal dialog, say) holds it up.
    rig.op.At("Reset", 2, [] { std::this_thread::sleep_for(400ms); });
    rig.Run(std::string(test::kEndRecord));
    const auto& l = rig.lines;
    ASSERT_GE(l.size(), 5u);
    EXPECT_GE(l[4].at - l[3].at, 400ms);
}

}  // namespace
}  // namespace tervolt
