// SPDX-License-Identifier: GPL-2.0-or-later
// Every way a download run can end, with the exact Info, progress and box
// sequence the operator sees.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using test::Crlf;
using test::D1;
using test::D2;
using test::D3;
using test::EndLine;
using test::kStart;
using test::RunRig;
using test::Then;
using test::Trace;

TEST(RunEnding, Success) {
    RunRig rig;
    rig.Run(Crlf({D1, D2, EndLine}));
    EXPECT_EQ(rig.Trace(), Then(kStart, {"progress:33", "progress:66", "progress:100",
                                         "progress:100", "beep", "info:All OK !", "timer"}));
    EXPECT_EQ(rig.target.WritePackets().size(), 2u);
    EXPECT_EQ(rig.target.EndCount(), 1u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
    EXPECT_FALSE(rig.download.Port().IsOpen());
}

TEST(RunEnding, RefusedWrite) {
    RunRig rig(test::Behave([](auto& b) { b.writeReply = sim::ReplyMode::Wrong; }));
    rig.Run(Crlf({D1, D2, EndLine}));
    EXPECT_EQ(rig.Trace(),
              Then(kStart, {"progress:33", "info:Wrong writing !", "box:Writing error !"}));
    EXPECT_EQ(rig.target.EndCount(), 0u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Failed);
}

TEST(RunEnding, HalfAnsweredWriteIsRefusedWithoutTimeoutBox) {
    RunRig rig(test::Behave([](auto& b) { b.writeReply = sim::ReplyMode::FirstByteOnly; }));
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.Trace(),
              Then(kStart, {"progress:50", "info:Wrong writing !", "box:Writing error !"}));
}

TEST(RunEnding, TimedOutWrite) {
    // The second record gets no answer.
    RunRig rig(test::Behave([](auto& b) { b.silentAfter = 1u; }));
    rig.Run(Crlf({D1, D2, D3, EndLine}));
    EXPECT_EQ(rig.Trace(),
              Then(kStart, {"progress:25", "progress:50", "box:Timeout of communication !",
                            "info:Wrong writing !", "box:Writing error !"}));
    EXPECT_EQ(rig.target.EndCount(), 0u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Failed);
}

TEST(RunEnding, RefusedEndCommand) {
    RunRig rig(test::Behave([](auto& b) { b.endReply = sim::ReplyMode::Wrong; }));
    rig.Run(Crlf({D1, EndLine}));
    // The bar keeps the 100 of the last line read; no beep, no second reset.
    EXPECT_EQ(rig.Trace(), Then(kStart, {"progress:50", "progress:100", "info:Wrong writing !",
                                         "box:Writing error !"}));
    EXPECT_EQ(rig.target.EndCount(), 1u);
    EXPECT_EQ(rig.LineTrace(), (Trace{"DTR+", "RTS+", "RTS-", "DTR-"}));
}

TEST(RunEnding, TimedOutEndCommand) {
    RunRig rig(test::Behave([](auto& b) { b.endReply = sim::ReplyMode::Silent; }));
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.Trace(),
              Then(kStart, {"progress:50", "progress:100", "box:Timeout of communication !",
                            "info:Wrong writing !", "box:Writing error !"}));
}

TEST(RunEnding, CancelledSearch) {
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 1000; }));
    rig.op.At("Searching for bootloader.", 4, [&] { rig.display.cancelRequested = true; });
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.Trace(),
              (Trace{"progress:0", "info:Reset", "timer", "info:Searching for bootloader.",
                     "info:Cancel of searching for bootloader."}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::SearchCancelled);
    EXPECT_TRUE(rig.target.WritePackets().empty());
    // The port is closed with DTR still on.
    EXPECT_EQ(rig.LineTrace(), (Trace{"DTR+", "RTS+", "RTS-"}));
    EXPECT_FALSE(rig.download.Port().IsOpen());
}

TEST(RunEnding, CancelDuringWritingStillSendsOneMoreRecord) {
    RunRig rig;
    // Cancel while the first record is exchanged: it goes out, the second
    // line is still read and sent, then the run stops.
    rig.op.At("Writing, please wait !", 1, [&] { rig.display.cancelRequested = true; });
    rig.Run(Crlf({D1, D2, D3, EndLine}));
    EXPECT_EQ(rig.Trace(),
              Then(kStart, {"progress:25", "progress:50", "info:Cancel of writing !"}));
    // The target logs a packet only once its reply is out, which may be
    // after the host has finished.
    rig.target.WaitFor(
        [](const std::vector<sim::ReceivedCommand>& r) {
            return std::count_if(r.begin(), r.end(),
                                 [](const auto& c) { return c.command == 0xE3; }) >= 2;
        },
        std::chrono::seconds(2));
    EXPECT_EQ(rig.target.WritePackets().size(), 2u);
    EXPECT_EQ(rig.target.EndCount(), 0u);
    EXPECT_EQ(rig.LineTrace(), (Trace{"DTR+", "RTS+", "RTS-", "DTR-"}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Cancelled);
}

// A line that turns bad only after the check (the file rewritten while D1
// is exchanged) is still caught by the writing pass, and told as the change
// of the file it is, not as a fault of a file that was fine: whether the
// rewrite takes the colon or cuts the file in the middle of the line, and
// even when a cancel came first. D2 lies past the first 64 KB the writing
// pass read, so that pass reads it as rewritten.
TEST(RunEnding, LineRefusedOnlyAfterTheCheckIsToldAsAChangedFile) {
    constexpr std::size_t kFirstRead = 64 * 1024;
    const std::string passOver = ":00000003FD";  // a start address: passed over
    std::string text;
    while (text.size() + 2 * (passOver.size() + 2) + D1.size() + 2 < kFirstRead)
        text += passOver + "\r\n";
    // The blanks after the last record bring D1's line end to the border.
    text += passOver +
            std::string(kFirstRead - text.size() - passOver.size() - 4 - D1.size(), ' ') + "\r\n" +
            D1 + "\r\n";
    ASSERT_EQ(text.size(), kFirstRead);
    std::string noColon = D2;
    noColon[0] = ' ';
    const struct {
        const char* name;
        std::string rewritten;
        bool cancel;
    } cases[] = {
        {.name = "colon gone", .rewritten = Crlf({noColon, EndLine}), .cancel = false},
        {.name = "colon gone, after a cancel",
         .rewritten = Crlf({noColon, EndLine}),
         .cancel = true},
        {.name = "cut in the middle of a line", .rewritten = D2.substr(0, 12), .cancel = false},
        {.name = "cut in the middle of a line, after a cancel",
         .rewritten = D2.substr(0, 12),
         .cancel = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        const std::string path = rig.dir.Write("run.hex", text + Crlf({D2, EndLine}));
        rig.op.At("Writing, please wait !", 1, [&] {
            rig.display.cancelRequested = c.cancel;
            rig.dir.Write("run.hex", text + c.rewritten);
        });
        rig.RunFile(path);
        std::vector<std::string> boxes = {
            "Hex file error !\n\rThe file changed during the download !"};
        if (!c.cancel)
            boxes.push_back("Writing error !");
        EXPECT_EQ(rig.display.Boxes(), boxes);
        EXPECT_EQ(rig.display.Infos().back(), c.cancel ? "Cancel of writing !" : "Wrong writing !");
        EXPECT_EQ(rig.target.WritePackets().size(), 1u);
        EXPECT_EQ(rig.target.EndCount(), 0u);
    }
}

TEST(RunEnding, SearchBoundByAttempts) {
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 1000; }));
    engine::SearchBound bound;
    bound.attempts = 3u;
    rig.job.search = bound;
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.Trace(),
              (Trace{"progress:0", "info:Reset", "timer", "info:Searching for bootloader.",
                     "info:Timeout of communication !",
                     "box:Timeout of communication, \r\nplease check port and ready of PIC for "
                     "download !"}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::SearchTimedOut);
    EXPECT_TRUE(
        rig.target.WaitFor([](const auto& r) { return r.size() >= 3; }, std::chrono::seconds(2)));
    EXPECT_EQ(rig.target.ProbeCount(), 3u);
    EXPECT_EQ(rig.LineTrace(), (Trace{"DTR+", "RTS+", "RTS-", "DTR-"}));
    EXPECT_FALSE(rig.download.Port().IsOpen());
}

TEST(RunEnding, SearchBoundByTimeAndAboutTenProbesASecond) {
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 1000; }));
    engine::SearchBound bound;
    bound.time = std::chrono::milliseconds(600);
    rig.job.search = bound;
    const auto start = std::chrono::steady_clock::now();
    rig.Run(Crlf({D1, EndLine}));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rig.outcome, engine::RunOutcome::SearchTimedOut);
    EXPECT_GE(took, std::chrono::milliseconds(600));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // Each unanswered probe waits about 0.1 s.
    EXPECT_GE(rig.target.ProbeCount(), 3u);
    EXPECT_LE(rig.target.ProbeCount(), 8u);
}

TEST(RunEnding, AnAnswerWithinTheBoundIsFound) {
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 2; }));
    engine::SearchBound bound;
    bound.attempts = 3u;
    rig.job.search = bound;
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
}

TEST(RunEnding, PortThatCannotBeOpened) {
    RunRig rig;
    rig.job.device = rig.dir.Path() + "/no-such-tty";
    rig.display.Info("left from before");
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.Trace(), (Trace{"info:left from before", "progress:0", "box:Open port error !"}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::OpenFailed);
    EXPECT_TRUE(rig.lines.empty());
}

TEST(RunEnding, JobThatCouldNotBeMadeEndsLikeAPortThatWouldNotOpen) {
    RunRig rig;
    rig.display.Info("left from before");
    EXPECT_EQ(RefuseRun("Write port parameters error !", rig.display).outcome,
              engine::RunOutcome::OpenFailed);
    EXPECT_EQ(rig.Trace(),
              (Trace{"info:left from before", "progress:0", "box:Write port parameters error !"}));
    EXPECT_TRUE(rig.lines.empty());
}

TEST(RunEnding, RunsAgainAfterARun) {
    RunRig rig;
    rig.Run(Crlf({D1, EndLine}));
    rig.Run(Crlf({D2, EndLine}));
    EXPECT_EQ(rig.target.WritePackets().size(), 2u);
    EXPECT_EQ(rig.target.EndCount(), 2u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
}

}  // namespace
}  // namespace tervolt
