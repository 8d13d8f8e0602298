// SPDX-License-Identifier: GPL-2.0-or-later
// The two reset pulses: DTR and RTS in their order, each pulse about 250 ms;
// the sequences for boards wired otherwise, and a virtual target that
// answers only when the pulse resets it through its own line.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_error.h"
#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using test::Crlf;
using test::D1;
using test::EndLine;
using test::LineChange;
using test::RunRig;
using namespace std::chrono_literals;

TEST(ResetPulse, OrderAndLengthOfBothPulses) {
    RunRig rig;
    rig.display.timerWaitMs = -1;  // as long as the run asks
    rig.Run(test::DataRecord(0, {1, 2}) + "\r\n" + std::string(test::kEndRecord) + "\r\n");
    ASSERT_EQ(rig.outcome, engine::RunOutcome::Success);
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

engine::ResetSequence Sequence(
    const char* text, const engine::ResetSequence& fallback = engine::DefaultResetBefore()) {
    return ParseResetSequence(text, fallback).value();
}

// Each sequence goes out step by step, every wait through the operator's
// wait (a long one as long as asked), and only the first pulse pumps once
// more after its waits. The closing DTR off follows whatever the sequence.
TEST(ResetPulse, SequencesForOtherWiringGoOutStepByStep) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        std::vector<std::string> lines;
        std::vector<std::chrono::milliseconds> waits;
        std::vector<std::string> infos;  // up to the search
    } cases[] = {
        {.name = "DTR inverted",
         .before = "D0,W250,D1",
         .after = "D0,W400,D1,W50",
         .lines = {"DTR-", "DTR+", "DTR-", "DTR+", "DTR-"},
         .waits = {250ms, 400ms, 50ms},
         .infos = {"info:Reset", "timer", "info:Searching for bootloader."}},
        {.name = "none",
         .before = "none",
         .after = "none",
         .lines = {"DTR-"},
         .waits = {},
         .infos = {"info:Searching for bootloader."}},
        {.name = "manual",
         .before = "manual",
         .after = "manual",
         .lines = {"DTR-"},
         .waits = {},
         .infos = {"info:Press the target's reset now", "info:Searching for bootloader."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.job.reset = {Sequence(c.before), Sequence(c.after, engine::DefaultResetAfter())};
        rig.display.timerWaitMs = -1;
        rig.Run(Crlf({D1, EndLine}));
        ASSERT_EQ(rig.outcome, engine::RunOutcome::Success);
        EXPECT_EQ(rig.LineTrace(), c.lines);
        EXPECT_EQ(rig.display.waitsAsked, c.waits);
        const auto trace = rig.Trace();
        const std::vector<std::string> head(trace.begin() + 1,
                                            trace.begin() + 1 + static_cast<long>(c.infos.size()));
        EXPECT_EQ(head, c.infos);
        // The result stands last, whatever the second pulse is.
        EXPECT_EQ(rig.report.lastInfo, "All OK !");
    }
}

// A wait that throws halfway through a pulse leaves each line where the
// whole sequence would: an inverted DTR back on, not holding the chip in
// reset, before the closing DTR off.
TEST(ResetPulse, APulseCutShortReleasesItsLines) {
    class NoTimer : public test::RecordingDisplay {
    public:
        void Wait(std::chrono::milliseconds) override {
            throw engine::RunError("Not enough timers available");
        }
    };
    sim::VirtualTarget target;
    NoTimer display;
    std::vector<LineChange> lines;
    engine::Download download(std::make_unique<test::RecordingPort>(lines));
    test::ScratchDir dir;
    engine::DownloadJob job{target.DevicePath(), 19200, dir.Write("x.hex", EndLine), {}, {}};
    job.reset.before = Sequence("D0,R1,W250,R0,D1");
    EXPECT_THROW(download.Run(job, display), engine::RunError);
    std::vector<std::string> changes;
    for (std::size_t i = 2; i < lines.size(); ++i)
        changes.push_back(std::string(lines[i].line == LineChange::Line::Dtr ? "DTR" : "RTS") +
                          (lines[i].on ? "+" : "-"));
    EXPECT_EQ(changes, (std::vector<std::string>{"DTR-", "RTS+", "RTS-", "DTR+", "DTR-"}));
}

// The target is wired to one line with one polarity: the search finds it
// only when the pulse resets it through that line and leaves it running,
// and a mismatch is a target that never answers.
TEST(ResetWiring, TheTargetAnswersOnlyWhenThePulseResetsItThroughItsLine) {
    struct Case {
        const char* name;
        engine::ResetLine line;
        bool inverted;
        const char* before;
        bool found;
    } cases[] = {
        {.name = "RTS board, default",
         .line = engine::ResetLine::Rts,
         .inverted = false,
         .before = "default",
         .found = true},
        {.name = "DTR board, default holds DTR on",
         .line = engine::ResetLine::Dtr,
         .inverted = false,
         .before = "default",
         .found = false},
        {.name = "inverted RTS board, default ends with RTS off",
         .line = engine::ResetLine::Rts,
         .inverted = true,
         .before = "default",
         .found = false},
        {.name = "DTR board, its own pulse",
         .line = engine::ResetLine::Dtr,
         .inverted = false,
         .before = "D1,W250,D0",
         .found = true},
        {.name = "inverted DTR board, its own pulse",
         .line = engine::ResetLine::Dtr,
         .inverted = true,
         .before = "D0,W250,D1",
         .found = true},
        {.name = "RTS board, a DTR pulse",
         .line = engine::ResetLine::Rts,
         .inverted = false,
         .before = "D0,W250,D1",
         .found = false},
        {.name = "RTS board, no pulse",
         .line = engine::ResetLine::Rts,
         .inverted = false,
         .before = "none",
         .found = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(test::Behave([&](sim::TargetBehaviour& b) {
            b.resetLine = c.line;
            b.resetInverted = c.inverted;
        }));
        rig.job.reset.before = Sequence(c.before);
        rig.job.search.attempts = 3;
        rig.Run(Crlf({D1, EndLine}));
        EXPECT_EQ(rig.outcome,
                  c.found ? engine::RunOutcome::Success : engine::RunOutcome::SearchTimedOut);
        EXPECT_EQ(rig.target.WritePackets().size(), c.found ? 1u : 0u);
    }
}

// A board with only a reset button: the search starts at once, and the
// target answers once the button is pressed.
TEST(ResetWiring, ManualResetSearchesUntilTheButtonIsPressed) {
    RunRig rig(test::Behave([](sim::TargetBehaviour& b) { b.resetLine = engine::ResetLine::Rts; }));
    rig.job.reset.before = Sequence("manual");
    rig.op.At("Searching for bootloader.", 3, [&] { rig.target.PressReset(); });
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
    EXPECT_EQ(rig.report.probes, 3u);  // two unanswered, the third after the press
}

}  // namespace
}  // namespace tervolt
