// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "cli/display/dry_run.h"
#include "engine/run_error.h"
#include "tests/cli/child_process.h"

namespace tervolt::cli {
namespace {

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

struct Listed {
    DryRunResult result;
    std::string text;
};

// Runs the listing into a string, so that the tests can compare the counters with the text printed
// in the same run. An exception from DryRun passes through, which the last test relies on.
Listed List(const std::string& path, bool eeprom) {
    std::ostringstream out;
    Listed listed;
    listed.result = DryRun(path, eeprom, out);
    listed.text = out.str();
    return listed;
}

TEST(DryRun, ExampleListsEveryLineAsTheDownloadWouldTreatIt) {
    const auto listed = List(kExample, false);
    // Lines are looked for one by one, each with its line feed, so extra text at the end of a line
    // would fail. Addresses count 16-bit words and lengths count bytes: 16 bytes at word 0x0008
    // reach up to word 0x0010, where the next record starts.
    for (const char* line : {
             "line 1: passed over: record type 04\n",
             "line 2: sent: word 0x0000, 4 bytes\n",
             "line 3: sent: word 0x0004, 8 bytes\n",
             "line 4: sent: word 0x0008, 16 bytes\n",
             "line 5: sent: word 0x0010, 16 bytes\n",
             "line 6: sent: word 0x0018, 10 bytes\n",
             "line 7: skipped: word 0x2007, 2 bytes, configuration region\n",
             "line 8: skipped: word 0x2100, 16 bytes, EEPROM data while EEPROM writing is off\n",
             "line 10: skipped: word 0x2110, 4 bytes, EEPROM data while EEPROM writing is off\n",
             "line 11: end-of-file record: writing ends\n",
         })
        EXPECT_NE(listed.text.find(line), std::string::npos) << line << "in\n" << listed.text;
    EXPECT_TRUE(listed.result.ok);
    EXPECT_EQ(listed.result.recordsSent, 5u);
    EXPECT_EQ(listed.result.bytesSent, 54u);
    EXPECT_EQ(listed.result.skippedConfig, 1u);
    // The counters cover the whole file: 5 sent, 1 configuration, 3 EEPROM and 1 passed over, with
    // the end record, make the 11 lines of the summary.
    EXPECT_EQ(listed.result.skippedEeprom, 3u);
    EXPECT_EQ(listed.result.passedOver, 1u);
    EXPECT_EQ(listed.result.warnings, 0u) << listed.text;
    EXPECT_NE(listed.text.find("Summary: 11 lines read; 5 records sent (54 data bytes)"),
              std::string::npos);
    EXPECT_NE(listed.text.find("\"All OK !\""), std::string::npos);
}

TEST(DryRun, EepromOnSendsTheEepromRecordsButNeverTheConfiguration) {
    const auto listed = List(kExample, true);
    EXPECT_NE(listed.text.find("line 8: sent: word 0x2100, 16 bytes\n"), std::string::npos);
    EXPECT_NE(listed.text.find("line 10: sent: word 0x2110, 4 bytes\n"), std::string::npos);
    EXPECT_NE(listed.text.find("line 7: skipped: word 0x2007"), std::string::npos);
    // The five program records and the three EEPROM records that were skipped above; the
    // configuration record stays out in both modes.
    EXPECT_EQ(listed.result.recordsSent, 8u);
    EXPECT_EQ(listed.result.skippedEeprom, 0u);
    EXPECT_EQ(listed.result.skippedConfig, 1u);
}

// A refused file sends nothing, so no line of it is listed as sent (nor
// skipped, nor passed over): only where the download refuses it.
TEST(DryRun, WarnsWithLineNumbersAndRefusesWhereTheDownloadWould) {
    test::TempDir dir;
    const std::string path = dir.Write("bad.hex",
                                       ":0400000001020304F2\r\n"  // 1: fine
                                       ":0400080001020304EA\r\n"  // 2: fine
                                       "\r\n"                     // 3: empty: the download refuses
                                       ":04001000010203E5\r\n"    // 4: shorter than its count
                                       "0400180001020304DA\r\n"   // 5: no colon
                                       ":0400200001020304D3\r\n"  // 6: checksum should be D2
                                       ":020000040001F9\r\n"      // 7: beyond 64 KB
                                       ":00000001FF\r\n"          // 8: end
                                       "\r\n"                     // 9: blank, harmless
                                       ":0400000001020304F2\r\n");  // 10: after the end
    const auto listed = List(path, false);
    EXPECT_FALSE(listed.result.ok);
    EXPECT_EQ(listed.result.recordsSent, 0u);
    EXPECT_EQ(listed.result.bytesSent, 0u);
    EXPECT_NE(listed.text.find("line 3: empty line: the download refuses the file here"),
              std::string::npos)
        << listed.text;
    for (const char* listing : {": sent", ": skipped", ": passed over", ": end-of-file record"})
        EXPECT_EQ(listed.text.find(listing), std::string::npos) << listing << "\n" << listed.text;
    EXPECT_NE(listed.text.find("Summary: 10 lines read; 0 records sent (0 data bytes)"),
              std::string::npos)
        << listed.text;
    EXPECT_NE(listed.text.find("would refuse the file at line 3 before the port is opened"),
              std::string::npos);
    const std::vector<std::string> warnings = {
        "tervolt-cli: warning: line 3: empty line\n",
        "tervolt-cli: warning: line 4: wrong checksum\n",
        "tervolt-cli: warning: line 5: does not begin with the colon\n",
        "tervolt-cli: warning: line 6: wrong checksum\n",
        "tervolt-cli: warning: line 7: addresses memory beyond 64 KB\n",
        "tervolt-cli: warning: line 10: follows the end record\n",
    };
    // `at` moves from the summary to each warning found, so every warning has to stand after the
    // one before it, not merely somewhere in the text.
    std::size_t at = listed.text.find("Summary:");
    for (const auto& w : warnings) {
        const auto found = listed.text.find(w);
        EXPECT_NE(found, std::string::npos) << w << "in\n" << listed.text;
        EXPECT_GT(found, at) << "warnings follow the summary, in line order: " << w;
        at = found;
    }
    EXPECT_EQ(listed.result.warnings, warnings.size()) << listed.text;
    EXPECT_EQ(listed.text.find("line 9"), std::string::npos);
}

// What the whole file lacks is blamed on the file, not on a line of it.
TEST(DryRun, FileWithoutItsEndRecordIsBlamedAsAWhole) {
    test::TempDir dir;
    // One record, two records, and a file whose end record stands behind a Ctrl-Z. Reading stops
    // at that byte, so the third counts as having no end record either.
    for (const std::string text :
         {":0400000001020304F2\r\n", ":0400000001020304F2\r\n:0400080001020304EA\r\n",
          ":0400000001020304F2\r\n\x1A:00000001FF\r\n"}) {
        const auto listed = List(dir.Write("cut.hex", text), false);
        EXPECT_FALSE(listed.result.ok);
        EXPECT_EQ(listed.result.recordsSent, 0u);
        EXPECT_NE(listed.text.find("\nthe file has no end record: the download refuses it "
                                   "(\"Hex file error !\")\n"),
                  std::string::npos)
            << listed.text;
        EXPECT_NE(listed.text.find("a download would refuse the file before the port is opened."),
                  std::string::npos)
            << listed.text;
        // With the colon, this matches both a listed line and a warning about it, so neither may
        // appear.
        EXPECT_EQ(listed.text.find("line 1:"), std::string::npos) << listed.text;
        EXPECT_EQ(listed.text.find("line 2:"), std::string::npos) << listed.text;
    }
}

TEST(DryRun, RecordProblemsTheDownloadDoesNotSee) {
    // Each line but the first two has one flaw that leaves the checksum right, so no checksum
    // warning hides it. The record of 38 zero bytes adds up, for example: 0x26 + 0xDA = 0x100.
    // Characters are counted from 1 with the colon included, which makes the G of "1G" the
    // eleventh.
    struct Case {
        std::string line;
        std::string warning;  // empty: none
    } cases[] = {
        {.line = ":0400000001020304F2", .warning = ""},
        {.line = ":0400000001020304f2", .warning = ""},
        {.line = ":0400000001020304F2 \t", .warning = "blanks after its checksum"},
        // "1G" reads as 0x01, so the record adds up all the same.
        {.line = ":040000001G020304F2", .warning = "character 11 is not a hex digit"},
        {.line = ":26000000" + std::string(2 * 38, '0') + "DA",
         .warning = "38 data bytes, more than the 36"},
        // Only the head of a line is kept, yet its whole length is known.
        {.line = ":0400000001020304F2" + std::string(100000, ' '),
         .warning = "blanks after its checksum"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // The end record completes the file, so the line under test is all that can cause a
        // warning.
        const auto listed = List(dir.Write("one.hex", c.line + "\r\n:00000001FF\r\n"), false);
        if (c.warning.empty()) {
            EXPECT_EQ(listed.result.warnings, 0u) << c.line << "\n" << listed.text;
        } else {
            EXPECT_NE(listed.text.find("tervolt-cli: warning: line 1: " + c.warning),
                      std::string::npos)
                << c.line << "\n"
                << listed.text;
        }
        // Holds for the cases with a warning too: these problems are reported, but the download
        // would still take the file.
        EXPECT_TRUE(listed.result.ok) << c.line;
    }
}

TEST(DryRun, ReadsLinesByTheDownloadsRule) {
    test::TempDir dir;
    // Bare line feeds end lines as CR does; nothing after a Ctrl-Z is read.
    const auto lf =
        List(dir.Write("lf.hex", ":0400000001020304F2\n:0400080001020304EA\n:00000001FF\n"), false);
    // Three lines, not one: the bare line feeds split the file, and the end record is counted as a
    // line but not as a record sent.
    EXPECT_NE(lf.text.find("Summary: 3 lines read; 2 records sent"), std::string::npos) << lf.text;
    const auto eof = List(
        dir.Write("z.hex", ":0400000001020304F2\r\n:00000001FF\r\n\x1a:0400080001020304EA\r\n"),
        false);
    EXPECT_TRUE(eof.result.ok) << eof.text;
    // The record after the Ctrl-Z is neither counted nor warned about as following the end record.
    // A count of one also takes the singular, "1 record".
    EXPECT_NE(eof.text.find("Summary: 2 lines read; 1 record sent"), std::string::npos) << eof.text;
    // With no line at all, the message is a different one from that for a file that merely lacks
    // its end record.
    const auto empty = List(dir.Write("empty.hex", ""), false);
    EXPECT_FALSE(empty.result.ok);
    EXPECT_NE(empty.text.find("the file holds no line: the download refuses it"), std::string::npos)
        << empty.text;
}

TEST(DryRun, UnreadableFileIsARunError) {
    // A file that cannot be opened gives no result to inspect: the error leaves as an exception,
    // unlike a refused file, which returns with ok false.
    EXPECT_THROW(List("/nonexistent/tervolt/file.hex", false), engine::RunError);
}

}  // namespace
}  // namespace tervolt::cli
