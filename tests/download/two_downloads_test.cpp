// SPDX-License-Identifier: GPL-2.0-or-later
// Two downloads at the same time in one process, each on its own
// pseudo-terminal with its own virtual target and its own operator: nothing
// one run holds is shared with the other.

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::Crlf;
using test::DataRecord;
using test::EndLine;
using Clock = std::chrono::steady_clock;

// One board's run, as seen from its own thread.
struct Board {
    explicit Board(std::uint8_t fill) {
        for (std::uint16_t i = 0; i < 8; ++i)
            lines.push_back(DataRecord(static_cast<std::uint16_t>(i * 16),
                                       std::vector<std::uint8_t>(16, fill)));
        lines.push_back(EndLine);
    }
    std::vector<std::string> lines;
    Clock::time_point started{}, ended{};
};

TEST(TwoDownloads, RunAtTheSameTimeAndBothSucceed) {
    sim::TargetBehaviour slow;
    slow.replyDelay = 10ms;  // long enough for the two runs to overlap
    test::RunRig first(slow), second(slow);
    Board a(0x11), b(0x22);
    std::latch start(2);
    auto run = [&start](test::RunRig& rig, Board& board) {
        start.arrive_and_wait();
        board.started = Clock::now();
        rig.Run(Crlf(board.lines));
        board.ended = Clock::now();
    };
    std::thread one(run, std::ref(first), std::ref(a));
    std::thread two(run, std::ref(second), std::ref(b));
    one.join();
    two.join();

    // They really ran side by side.
    EXPECT_LT(a.started, b.ended);
    EXPECT_LT(b.started, a.ended);
    for (auto* rig : {&first, &second}) {
        EXPECT_EQ(rig->outcome, engine::RunOutcome::Success);
        EXPECT_EQ(rig->display.Infos().back(), "All OK !");
        EXPECT_TRUE(rig->display.Boxes().empty());
        EXPECT_EQ(rig->target.WritePackets().size(), 8u);
        EXPECT_EQ(rig->target.EndCount(), 1u);
    }
    // Each target got its own file's bytes, none of the other's.
    for (const auto& packet : first.target.WritePackets()) EXPECT_EQ(packet.back(), 0x11);
    for (const auto& packet : second.target.WritePackets()) EXPECT_EQ(packet.back(), 0x22);
}

TEST(TwoDownloads, CancellingOneLeavesTheOtherToFinish) {
    sim::TargetBehaviour slow;
    slow.replyDelay = 10ms;
    test::RunRig cancelled(slow), finished(slow);
    Board a(0x33), b(0x44);
    cancelled.op.At("Writing, please wait !", 2, [&] { cancelled.display.cancelRequested = true; });
    std::latch start(2);
    auto run = [&start](test::RunRig& rig, Board& board) {
        start.arrive_and_wait();
        rig.Run(Crlf(board.lines));
    };
    std::thread one(run, std::ref(cancelled), std::ref(a));
    std::thread two(run, std::ref(finished), std::ref(b));
    one.join();
    two.join();
    EXPECT_EQ(cancelled.outcome, engine::RunOutcome::Cancelled);
    EXPECT_EQ(finished.outcome, engine::RunOutcome::Success);
    EXPECT_EQ(finished.target.WritePackets().size(), 8u);
}

}  // namespace
}  // namespace tervolt
