// SPDX-License-Identifier: GPL-2.0-or-later
// What a run's report holds for each way it can end: the front ends tell a
// failure from these fields alone, so each must be right without a look at
// the texts or the port.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using test::Crlf;
using test::D1;
using test::D2;
using test::EndLine;
using test::RunRig;

// Runs a whole download against the virtual target once for each way it can end, then compares the
// report's fields with that row's expectations. A row's target behaviour shapes the rig as it is
// built, its setup then alters the job or schedules actions at pump points, and only after that
// does the run start. The defaults here describe a run that neither searched nor wrote, so a row
// names just what differs. A second test covers the run that throws, where the report has to be
// taken from the exception.
struct Expected {
    engine::RunOutcome outcome = engine::RunOutcome::None;
    std::string lastInfo{};
    std::string lastBox{};
    int openError = 0;
    bool vanished = false;
    // Compared as a whole, so a row that leaves it empty also demands that the report holds no
    // write failure, as for a cancelled run.
    std::optional<engine::WriteFailure> writeFailure{};
    // Data records the target confirmed; the end record is not counted. D1 and D2 carry four bytes
    // each, so a full run gives 2 and 8, and a wrong reply to D2 leaves 1 and 4.
    std::size_t records = 0;
    std::size_t dataBytes = 0;
    bool searched = false;  // probes were sent, and the search's time kept
};

// The rows use designated initializers, which must follow the order of these members.
struct Case {
    const char* name;
    sim::TargetBehaviour behaviour{};
    std::string file = Crlf({D1, D2, EndLine});
    std::function<void(RunRig&)> setUp{};
    Expected expected{};
};

TEST(RunReport, HoldsWhatEachEndingNeedsTold) {
    const Case cases[] = {
        {.name = "file refused",
         .file = Crlf({":10000000", EndLine}),
         .expected = {.outcome = engine::RunOutcome::FileRefused, .lastInfo = "Hex file error !"}},
        {.name = "open failed",
         .setUp = [](RunRig& rig) { rig.job.device = rig.dir.Path() + "/no-such-device"; },
         .expected = {.outcome = engine::RunOutcome::OpenFailed,
                      .lastBox = "Open port error !",
                      .openError = ENOENT}},
        {.name = "search timed out",
         .behaviour = test::Behave([](auto& b) { b.ignoreProbes = 100; }),
         .setUp = [](RunRig& rig) { rig.job.search.attempts = 3; },
         .expected = {.outcome = engine::RunOutcome::SearchTimedOut,
                      .lastInfo = "Timeout of communication !",
                      .lastBox = "Timeout of communication, \r\nplease check port and ready of "
                                 "PIC for download !",
                      .searched = true}},
        {.name = "vanished",
         .behaviour = test::Behave([](auto& b) { b.ignoreProbes = 100; }),
         .setUp =
             [](RunRig& rig) {
                 // The action outlives this setup call, but it is stored inside the rig it refers
                 // to, so the reference stays valid. The target ignores probes, which keeps the
                 // search going until the second pump.
                 rig.op.At("Searching for bootloader.", 2, [&rig] { rig.target.Vanish(); });
             },
         .expected = {.outcome = engine::RunOutcome::PortVanished,
                      .lastInfo = "Timeout of communication !",
                      .lastBox = "Timeout of communication, \r\nplease check port and ready of "
                                 "PIC for download !",
                      .vanished = true,
                      .searched = true}},
        {.name = "write refused at line 2",
         .behaviour = test::Behave([](auto& b) { b.wrongReplyAfter = 1u; }),
         .expected = {.outcome = engine::RunOutcome::Failed,
                      .lastInfo = "Wrong writing !",
                      .lastBox = "Writing error !",
                      .writeFailure =
                          engine::WriteFailure{.line = 2, .word = 0x0008, .reply = {0xE4, 0xE7}},
                      .records = 1,
                      .dataBytes = 4,
                      .searched = true}},
        {.name = "end refused",
         .behaviour = test::Behave([](auto& b) { b.endReply = sim::ReplyMode::Wrong; }),
         .expected = {.outcome = engine::RunOutcome::Failed,
                      .lastInfo = "Wrong writing !",
                      .lastBox = "Writing error !",
                      .writeFailure =
                          engine::WriteFailure{.endCommand = true, .line = 3, .reply = {0xE5}},
                      .records = 2,
                      .dataBytes = 8,
                      .searched = true}},
        // The cancel is seen at the next line, which is still written.
        {.name = "cancelled",
         .setUp =
             [](RunRig& rig) {
                 // The first pump in this phase belongs to D1's exchange, so D2 is the line at
                 // which the flag is noticed, giving 2 records and 8 bytes.
                 rig.op.At("Writing, please wait !", 1,
                           [&rig] { rig.display.cancelRequested = true; });
             },
         .expected = {.outcome = engine::RunOutcome::Cancelled,
                      .lastInfo = "Cancel of writing !",
                      .records = 2,
                      .dataBytes = 8,
                      .searched = true}},
        {.name = "all OK",
         .expected = {.outcome = engine::RunOutcome::Success,
                      .lastInfo = "All OK !",
                      .records = 2,
                      .dataBytes = 8,
                      .searched = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(c.behaviour);
        // Calling an empty std::function would throw, and several rows have no setup.
        if (c.setUp)
            c.setUp(rig);
        // Sets only the job's file path, so a device or attempt count changed by the setup stays
        // in force.
        rig.Run(c.file);
        const engine::RunReport& r = rig.report;
        const Expected& e = c.expected;
        EXPECT_EQ(r.outcome, e.outcome);
        EXPECT_EQ(r.lastInfo, e.lastInfo);
        if (e.outcome == engine::RunOutcome::FileRefused) {
            EXPECT_EQ(r.check.verdict, engine::FileCheck::Verdict::Refused);
            EXPECT_EQ(r.check.line, 1u);
            EXPECT_EQ(r.lastBox, r.check.refusal.box);
        } else {
            EXPECT_EQ(r.lastBox, e.lastBox);
            EXPECT_EQ(r.check.verdict, engine::FileCheck::Verdict::Ok);
        }
        EXPECT_EQ(r.openError, e.openError);
        EXPECT_EQ(r.vanished, e.vanished);
        EXPECT_EQ(r.writeFailure, e.writeFailure);
        EXPECT_EQ(r.records, e.records);
        EXPECT_EQ(r.dataBytes, e.dataBytes);
        // Tested in both directions: a refused file or a failed open must report no probes at all.
        EXPECT_EQ(r.probes > 0, e.searched);
        EXPECT_EQ(r.searchTime > engine::RunReport::Clock::duration::zero(), e.searched);
        EXPECT_GE(r.took, r.searchTime);
        // Every row returns normally; the error text belongs to runs that throw.
        EXPECT_TRUE(r.error.empty());
    }
}

TEST(RunReport, TravelsWithAnErrorThatEscapes) {
    RunRig rig;
    const std::string path = rig.dir.Write("gone.hex", Crlf({D1, EndLine}));
    // The file vanishes during the search, before the counting pass.
    rig.op.At("Searching for bootloader.", 1, [&] { std::filesystem::remove(path); });
    // Run throws before it can return a report, so the one in the rig would stay at its defaults.
    rig.job.hexFile = path;
    try {
        rig.download.Run(rig.job, rig.display);
        // Does not end the test, so the port is still checked below.
        ADD_FAILURE() << "no error escaped";
    } catch (const engine::RunAborted& e) {
        EXPECT_STREQ(e.what(), "File not found");
        EXPECT_EQ(e.Report().outcome, engine::RunOutcome::Error);
        EXPECT_EQ(e.Report().error, "File not found");
        // The Info field already shows the writing text when the counting pass finds the file
        // gone, though no packet went out.
        EXPECT_EQ(e.Report().lastInfo, "Writing, please wait !");
    }
    EXPECT_FALSE(rig.download.Port().IsOpen());
}

}  // namespace
}  // namespace tervolt
