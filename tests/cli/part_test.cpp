// SPDX-License-Identifier: GPL-2.0-or-later
// The HEX file measured against the chip: the report of --info and of the
// dry run, records the part or the bootloader has no room for, refused
// before anything reaches the line, and the time the report gives against a
// download on a target paced like a real chip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::RunResult;
using test::TempDir;

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

RunResult Cli(const TempDir& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), test::CliPath());
    return test::RunToEnd({.argv = args, .cwd = cwd.Path(), .separateErrors = true}, 60s);
}

// 8192 words of 0x3FFF and the configuration word, as srec_cat writes them.
std::string FullImage(const TempDir& dir) {
    const std::string path = dir.File("full.hex");
    const auto run =
        test::RunToEnd({.argv = {"/usr/bin/srec_cat", "-generate", "0", "0x4000", "-repeat-data",
                                 "0xFF", "0x3F", "-generate", "0x400E", "0x4010", "-repeat-data",
                                 "0x72", "0x3F", "-o", path, "-intel", "-output_block_size=16"},
                        .cwd = dir.Path()});
    EXPECT_EQ(run.end.status, 0) << run.output;
    return path;
}

TEST(CliPart, ReportOfTheExampleAndOfAFullImage) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/srec_cat")) << "srec_cat is not installed";
    TempDir dir;
    const auto example = Cli(dir, {"--info", "--part", "16f877a", "-b", "19200", kExample});
    EXPECT_EQ(example.end.status, 0) << example.errors;
    EXPECT_EQ(example.output,
              "Against the PIC16F877A:\n"
              "  program memory: 27 of 8192 words used (0.3 %)\n"
              "  written: 0x0000-0x0001, 0x0004-0x001C\n"
              "  holes: 0x0002-0x0003\n"
              "  configuration word 0x2007: 0x3F72 in the file, never written\n"
              "  EEPROM: 18 of 256 bytes in the file, not written (EEPROM writing is off)\n"
              // 5 packets of 9 to 21 bytes with their replies, the probe and
              // the end command: 93 bytes, 48 ms; and the two 250 ms resets.
              "  time at 19200 Bd: about 0.55 s, for 5 write packets and the end command,\n"
              "    two resets of 250 ms and one probe; the chip's own write time comes on top\n");

    // Without a part the dry run ends with what it can tell, and says so.
    const auto dry = Cli(dir, {"--dry-run", "--eeprom", kExample});
    EXPECT_EQ(dry.end.status, 0) << dry.errors;
    for (const char* text : {"No part was given (--part names the chip); the file holds:\n"
                             "  program memory: 27 words used\n",
                             "  EEPROM: 18 bytes in the file, written\n", "for 8 write packets"})
        EXPECT_NE(dry.output.find(text), std::string::npos) << text << "in\n" << dry.output;
    EXPECT_LT(dry.output.find("Summary:"), dry.output.find("No part was given")) << dry.output;

    const std::string full = FullImage(dir);
    const auto fits = Cli(dir, {"--info", "--part", "PIC16F876A", "-b", "56000", full});
    EXPECT_EQ(fits.end.status, 0) << fits.errors;
    for (const char* text : {"Against the PIC16F876A:\n"
                             "  program memory: 8192 of 8192 words used (100.0 %)\n"
                             "  written: 0x0000-0x1FFF\n"
                             "  holes: none\n"
                             "  configuration word 0x2007: 0x3F72 in the file, never written\n"
                             "  EEPROM: 0 of 256 bytes in the file, nothing to write\n",
                             "  time at 56000 Bd: about 4.71 s, for 1024 write packets"})
        EXPECT_NE(fits.output.find(text), std::string::npos) << text << "in\n" << fits.output;

    // srec_cat's line 1 moves addresses to zero; word 0x1000 is at line 514.
    const auto tooBig = Cli(dir, {"--info", "--part", "16F873A", full});
    EXPECT_EQ(tooBig.end.status, 2) << tooBig.output;
    EXPECT_EQ(tooBig.output,
              "line 514: writes word 0x1000, beyond the PIC16F873A's 4096 words of program "
              "memory: the download refuses the file here (\"Hex file error !\")\n");
}

// 16 program records of 16 bytes from word `word`, the rest of the file
// passing every other rule.
std::string ProgramAt(std::uint16_t word, int records) {
    std::string text;
    for (int r = 0; r < records; ++r)
        text += sim::HexRecord(static_cast<std::uint16_t>(word * 2 + r * 16), 0x00,
                               std::vector<std::uint8_t>(16, 0x3F)) +
                "\n";
    return text;
}

TEST(CliPart, RecordsTheChipHasNoRoomForAreRefusedWithNothingOnTheLine) {
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args = {};
        std::string ini = {};  // tervolt.ini, when not empty
        std::string box;
        std::string why;
    } cases[] = {
        {.name = "into the bootloader's words",
         .file = ProgramAt(0x1F70, 4),
         .args = {"--reserve", "0x1F80-0x1FFF"},
         .box = "Line number 3 writes word 0x1F80, which the bootloader occupies",
         .why = "line 3: writes word 0x1F80, which the bootloader occupies"},
        {.name = "reserve given in decimal",
         .file = ProgramAt(0x0000, 2),
         .args = {"--reserve", "0-255"},
         .box = "Line number 1 writes word 0x0000, which the bootloader occupies",
         .why = "line 1: writes word 0x0000, which the bootloader occupies"},
        {.name = "beyond the part's program memory",
         .file = ProgramAt(0x07F0, 3),
         .args = {"--part", "pic16f872"},
         .box = "Line number 3 writes word 0x0800, beyond the PIC16F872's 2048 words of program "
                "memory",
         .why = "line 3: writes word 0x0800, beyond the PIC16F872's 2048 words of program "
                "memory"},
        {.name = "the part from the settings file",
         .file = ProgramAt(0x0FF8, 2),
         .ini = "[Setup]\nPart=16F874\n",
         .box = "Line number 2 writes word 0x1000, beyond the PIC16F874's 4096 words of program "
                "memory",
         .why = "line 2: writes word 0x1000, beyond the PIC16F874's 4096 words of program "
                "memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        if (!c.ini.empty())
            dir.Write("tervolt.ini", c.ini);
        const std::string file = dir.Write("f.hex", c.file + ":00000001FF\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", target.DevicePath(), file});
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, 2) << run.output << run.errors;
        EXPECT_NE(run.output.find("Hex file error !\n" + c.box + "\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.errors, "tervolt-cli: " + file + ": " + c.why + "\n");
        EXPECT_EQ(run.output.find("Reset"), std::string::npos) << run.output;
        EXPECT_TRUE(target.Commands().empty());

        args.insert(args.begin(), "--dry-run");
        const auto dry = Cli(dir, args);
        EXPECT_EQ(dry.end.status, 2) << dry.output;
        EXPECT_NE(dry.output.find(c.why + ": the download refuses the file here"),
                  std::string::npos)
            << dry.output;

        // Without the part and the reserve the same file goes as it always did.
        if (c.ini.empty()) {
            const auto plain = Cli(dir, {"--dry-run", file});
            EXPECT_EQ(plain.end.status, 0) << plain.output;
        }
    }
}

// A bootloader with its entry at the bottom and its body at the top needs
// two reserves: both hold, whichever came last, and the words between them
// are written.
TEST(CliPart, EveryReserveGivenIsKeptClear) {
    const std::vector<std::string> reserves{"--reserve", "0x1F00-0x1FFF", "--reserve", "0-3"};
    const struct {
        const char* name;
        std::string file;
        int status;
        std::map<std::uint32_t, std::uint16_t> memory;  // the target's afterwards
    } cases[] = {
        {.name = "into the first reserve given",
         .file = ProgramAt(0x1EF8, 2),
         .status = 2,
         .memory = {}},
        {.name = "into the last reserve given",
         .file = ProgramAt(0x0000, 1),
         .status = 2,
         .memory = {}},
        {.name = "between the two",
         .file = sim::HexRecord(0x0008, 0x00, {0x12, 0x34, 0x00, 0x56}) + "\n",
         .status = 0,
         .memory = {{0x0004, 0x3412}, {0x0005, 0x5600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        const std::string file = dir.Write("f.hex", c.file + ":00000001FF\n");
        std::vector<std::string> args = reserves;
        args.insert(args.end(), {"--port", target.DevicePath(), file});
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, c.status) << run.output << run.errors;
        EXPECT_EQ(target.Memory(), c.memory);
    }
}

// A reserve the chosen part has no room for guards nothing: it was most
// likely meant for another part. The run goes on.
TEST(CliPart, AReserveBeyondThePartIsWarnedAbout) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string warning;  // empty: none
    } cases[] = {
        {.args = {"--part", "16F873A", "--reserve", "0x1F00-0x1FFF"},
         .warning = "tervolt-cli: warning: --reserve 0x1F00-0x1FFF lies beyond the PIC16F873A's "
                    "4096 words of program memory (0x0000-0x0FFF)\n"},
        {.args = {"--reserve", "0x0F80-0x1FFF", "--part", "PIC16F873A", "--reserve",
                  "0x0800-0x0803"},
         .warning = "tervolt-cli: warning: --reserve 0x0F80-0x1FFF runs past the PIC16F873A's "
                    "4096 words of program memory (0x0000-0x0FFF)\n"},
        {.args = {"--part", "16F873A", "--reserve", "0x0F00-0x0FFF"}, .warning = ""},
        {.args = {"--reserve", "0x1F00-0x1FFF"}, .warning = ""},  // no part: nothing to hold it to
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--info", kExample});
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, 0) << run.errors;
        EXPECT_EQ(run.errors, c.warning) << testing::PrintToString(c.args);
    }
    // From Part= of the settings file too.
    dir.Write("tervolt.ini", "[Setup]\nPart=16F870\n");
    const auto run = Cli(dir, {"--reserve", "0x1F00-0x1FFF", "--info", kExample});
    EXPECT_NE(run.errors.find("--reserve 0x1F00-0x1FFF lies beyond the PIC16F870's 2048 words"),
              std::string::npos)
        << run.errors;
}

// An unknown Part= is warned about when the run would take it, and not
// when --part replaces it.
TEST(CliPart, UnknownPartInTheSettingsIsWarnedAboutOnlyWhenUsed) {
    TempDir dir;
    dir.Write("tervolt.ini", "[Setup]\nPart=PIC16F84A\n");
    const struct {
        std::vector<std::string> args;
        bool warned;
        std::string shown;
    } cases[] = {
        {.args = {"--info", kExample}, .warned = true, .shown = "No part was given"},
        {.args = {"--info", "--part", "pic16f877a", kExample},
         .warned = false,
         .shown = "PIC16F877A"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(dir, c.args);
        EXPECT_EQ(run.end.status, 0) << run.errors;
        const auto warning = run.errors.find(
            ": Part=PIC16F84A is no part this program knows; the file is measured against none\n");
        EXPECT_EQ(warning != std::string::npos, c.warned) << run.errors;
        EXPECT_EQ(run.errors.find("Part="), c.warned ? warning + 2 : std::string::npos)
            << run.errors;
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    }
}

// The figure of --info against a real download on a target that answers
// no sooner than the bytes take on the line (no write time per word, which
// the figure leaves out). Generous bounds: a loaded machine only adds.
TEST(CliPart, TimeOfTheReportMatchesAPacedDownload) {
    TempDir dir;
    const std::string file = dir.Write("p.hex", ProgramAt(0, 48) + ":00000001FF\n");
    const auto info = Cli(dir, {"--info", "-b", "19200", file});
    const auto at = info.output.find("about ");
    ASSERT_NE(at, std::string::npos) << info.output;
    const double figure = std::strtod(info.output.c_str() + at + 6, nullptr);
    ASSERT_GT(figure, 1.0) << info.output;

    test::ChildProcess sim({{test::SimPath(), "--pace", "--word-time", "0", "--once"}, "", false});
    ASSERT_TRUE(sim.WaitForOutput("\n", 10s)) << sim.Output();
    const std::string device = sim.Output().substr(0, sim.Output().find('\n'));
    const auto start = std::chrono::steady_clock::now();
    const auto run = Cli(dir, {"-q", "--port", device, "-b", "19200", file});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
    EXPECT_GT(took.count(), figure * 0.9);
    EXPECT_LT(took.count(), figure * 1.5);
}

}  // namespace
}  // namespace tervolt
