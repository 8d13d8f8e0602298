// SPDX-License-Identifier: GPL-2.0-or-later
// Where the operator is heard during a run, and what each cancel, EEPROM
// change or port close does at that point.

#include <gtest/gtest.h>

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

// A cancel given at the n-th pump after an Info text.
struct CancelCase {
    const char* name;
    // Joined with CRLF into the hex file. Their number sets the progress steps, so adding a line
    // changes the expected trace too.
    std::vector<std::string> lines;
    const char* info;
    // Counted from 1 after the info text. While writing, one pump falls in each exchange, so with
    // D1, D2, D3 the second pump is D2's exchange, and with D1 and the end record it is the end
    // command.
    int pump;
    // Data packets the target logged; the end command is counted apart, in the next field.
    std::size_t packets;
    unsigned endCommands;
    Trace trace;  // after kStart
    // Changes of DTR and RTS over the run, which show whether the second reset pulse was given.
    std::vector<std::string> lineTrace;
    engine::RunOutcome outcome;
};

// Once the end command is acknowledged the chip is fully written: a cancel
// heard up to then, or during the second reset pulse, neither cuts the pulse
// short nor replaces "All OK !".
TEST(RunCancel, AtEachPoint) {
    // The second RTS+ and RTS- are the closing reset pulse, given with DTR already off; the last
    // DTR- ends the run.
    const Trace success = {"DTR+", "RTS+", "RTS-", "DTR-", "RTS+", "RTS-", "DTR-"};
    // A run stopped while writing still turns DTR off, but RTS stays untouched after the first
    // pulse.
    const Trace noSecondReset = {"DTR+", "RTS+", "RTS-", "DTR-"};
    // Progress is the share of lines read, in whole percent: of three lines the first gives 33,
    // the second 66, the third 100. An acknowledged end command adds a second 100, so a trace with
    // only one 100 stopped before that.
    const CancelCase cases[] = {
        {.name = "during the first reset pulse: forgotten",
         .lines = {D1, D2, EndLine},
         .info = "Reset",
         .pump = 1,
         .packets = 2,
         .endCommands = 1,
         .trace = {"progress:33", "progress:66", "progress:100", "progress:100", "beep",
                   "info:All OK !", "timer"},
         .lineTrace = success,
         .outcome = engine::RunOutcome::Success},
        {.name = "during the exchange of a middle line: one more line is handled",
         .lines = {D1, D2, D3, EndLine},
         .info = "Writing, please wait !",
         .pump = 2,
         .packets = 3,
         .endCommands = 0,
         .trace = {"progress:25", "progress:50", "progress:75", "info:Cancel of writing !"},
         .lineTrace = noSecondReset,
         .outcome = engine::RunOutcome::Cancelled},
        {.name =
             "during the last data line's exchange, end record follows: it is read, no end command",
         .lines = {D1, D2, EndLine},
         .info = "Writing, please wait !",
         .pump = 2,
         .packets = 2,
         .endCommands = 0,
         .trace = {"progress:33", "progress:66", "progress:100", "info:Cancel of writing !"},
         .lineTrace = noSecondReset,
         .outcome = engine::RunOutcome::Cancelled},
        {.name = "during the end command: its answer is final",
         .lines = {D1, EndLine},
         .info = "Writing, please wait !",
         .pump = 2,
         .packets = 1,
         .endCommands = 1,
         .trace = {"progress:50", "progress:100", "progress:100", "beep", "info:All OK !", "timer"},
         .lineTrace = success,
         .outcome = engine::RunOutcome::Success},
        {.name = "during the second reset pulse: the pulse is given in full, the cancel forgotten",
         .lines = {D1, EndLine},
         .info = "All OK !",
         .pump = 1,
         .packets = 1,
         .endCommands = 1,
         .trace = {"progress:50", "progress:100", "progress:100", "beep", "info:All OK !", "timer"},
         .lineTrace = success,
         .outcome = engine::RunOutcome::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that neither the cancel flag nor the target's log carries
        // over into the next one.
        RunRig rig;
        // The cancel is set from inside the run's own pump, on the exact exchange or pulse the
        // case names, so the outcome doesn't hang on timing.
        rig.op.At(c.info, c.pump, [&] { rig.display.cancelRequested = true; });
        rig.Run(Crlf(c.lines));
        EXPECT_EQ(rig.Trace(), Then(c.trace));
        EXPECT_EQ(rig.target.WritePackets().size(), c.packets);
        EXPECT_EQ(rig.target.EndCount(), c.endCommands);
        EXPECT_EQ(rig.LineTrace(), c.lineTrace);
        EXPECT_EQ(rig.outcome, c.outcome);
        // A forgotten cancel must also be cleared, not merely ignored: the flag has to be down
        // when a successful run returns.
        if (c.outcome == engine::RunOutcome::Success) {
            EXPECT_FALSE(rig.display.cancelRequested) << "the cancel outlived the success";
        }
        EXPECT_FALSE(rig.download.Port().IsOpen());
    }
}

// Differs from a plain cancel, after which one more line is read and sent. Here D2's exchange
// fails on the closed port, so D3 is never read and progress stops at 50, the second of four
// lines. The timeout box appears, but the ending is the cancel's: no "Wrong writing !" and no
// "Writing error !".
TEST(RunCancel, ClosingThePortDuringWritingTimesOutTheRemainingExchange) {
    RunRig rig;
    // What closing the window does: cancel and close the port.
    rig.op.At("Writing, please wait !", 2, [&] {
        rig.display.cancelRequested = true;
        rig.download.ClosePort();
    });
    const auto start = std::chrono::steady_clock::now();
    rig.Run(Crlf({D1, D2, D3, EndLine}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));  // nothing waits
    EXPECT_EQ(rig.Trace(), Then({"progress:25", "progress:50", "box:Timeout of communication !",
                                 "info:Cancel of writing !"}));
    // Only D1 reached the target; D2's exchange was the one the port closed on.
    EXPECT_EQ(rig.target.WritePackets().size(), 1u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Cancelled);
}

// The cancel given during the reset is dropped before the search starts, while the closed port
// stays closed. The run therefore goes on searching with nothing to answer it, and only the second
// cancel ends it.
TEST(RunCancel, ClosingThePortDuringTheFirstResetIsForgottenUntilTheNextCancel) {
    RunRig rig;
    rig.op.At("Reset", 1, [&] {
        rig.display.cancelRequested = true;
        rig.download.ClosePort();
    });
    // The search probes the closed port, without effect yet no faster than
    // once per 0.1 s, until cancelled again.
    rig.op.At("Searching for bootloader.", 6, [&] { rig.display.cancelRequested = true; });
    const auto start = std::chrono::steady_clock::now();
    rig.Run(Crlf({D1, EndLine}));
    const auto took = std::chrono::steady_clock::now() - start;
    // Five attempts of about 0.1 s come before the sixth pump, some 500 ms; 450 leaves a little
    // slack. A probe that returned at once on the closed port without waiting would fall far below
    // this.
    EXPECT_GE(took, std::chrono::milliseconds(450)) << "the search spun";
    EXPECT_LT(took, std::chrono::seconds(3));
    // Spelled out in full instead of through Then, because writing never begins.
    EXPECT_EQ(rig.Trace(),
              (Trace{"progress:0", "info:Reset", "timer", "info:Searching for bootloader.",
                     "info:Cancel of searching for bootloader."}));
    EXPECT_EQ(rig.target.ProbeCount(), 0u);
    EXPECT_EQ(rig.outcome, engine::RunOutcome::SearchCancelled);
}

// The target would answer this very probe, yet the cancel is honoured first, so the run ends as a
// cancelled search and no record is sent.
TEST(RunCancel, CancelWinsOverAnAnswerInTheSameAttempt) {
    RunRig rig;  // answers the first probe
    rig.op.At("Searching for bootloader.", 1, [&] { rig.display.cancelRequested = true; });
    rig.Run(Crlf({D1, EndLine}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::SearchCancelled);
    EXPECT_TRUE(rig.target.WritePackets().empty());
}

// The blink example's EEPROM records are lines 8 to 10, after five program
// records (lines 2 to 6) and the configuration word (line 7).
std::string Example() {
    // The build must define TERVOLT_SOURCE_DIR as a string. The pump numbers and packet counts
    // below depend on the line order of this file, so editing the example means counting them
    // again.
    return std::string(TERVOLT_SOURCE_DIR) + "/examples/blink877a.hex";
}

// Counts packets by address, held in bytes 1 and 2 with the high byte first: 0x21 and 0x04 give
// 0x2104, which counts, while 0x1F and 0xFF give 0x1FFF, which doesn't.
std::size_t EepromPackets(const sim::VirtualTarget& target) {
    std::size_t n = 0;
    for (const auto& p : target.WritePackets())
        if (((p[1] << 8) | p[2]) >= 0x2100)
            ++n;
    return n;
}

// The box is looked at as each EEPROM record's turn comes, not once at the start. The
// configuration word takes neither a packet nor a pump: five program and three EEPROM records make
// eight packets, and pump 6 is already the first EEPROM record.
TEST(RunCancel, EepromBoxChangedDuringTheRunAppliesFromThen) {
    {
        SCOPED_TRACE("ticked at the last program record's exchange");
        RunRig rig;
        rig.op.At("Writing, please wait !", 5, [&] { rig.display.eeprom = true; });
        rig.RunFile(Example());
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
        EXPECT_EQ(rig.target.WritePackets().size(), 8u);
        EXPECT_EQ(EepromPackets(rig.target), 3u);
    }
    {
        SCOPED_TRACE("cleared at the first EEPROM record's exchange");
        RunRig rig;
        rig.display.eeprom = true;
        rig.op.At("Writing, please wait !", 6, [&] { rig.display.eeprom = false; });
        rig.RunFile(Example());
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
        // The record being exchanged when the box is cleared still goes out, the two after it are
        // skipped: 5 + 1 = 6.
        EXPECT_EQ(rig.target.WritePackets().size(), 6u);
        EXPECT_EQ(EepromPackets(rig.target), 1u);
    }
    {
        SCOPED_TRACE("ticked, with its cancel, during the first reset: the whole run sees it");
        RunRig rig;
        // Both flags are set in the same pump, but only the cancel is forgotten when the reset is
        // over; the tick must survive it.
        rig.op.At("Reset", 1, [&] {
            rig.display.eeprom = true;
            rig.display.cancelRequested = true;
        });
        rig.RunFile(Example());
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
        EXPECT_EQ(EepromPackets(rig.target), 3u);
    }
}

}  // namespace
}  // namespace tervolt
