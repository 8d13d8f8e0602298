// SPDX-License-Identifier: GPL-2.0-or-later
// The HEX file as a run reads it: the line rule end to end, a real
// assembler's output, and a file that changes, vanishes or is locked while
// the run holds it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "engine/run_error.h"
#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Crlf;
using test::D1;
using test::D2;
using test::D3;
using test::DataRecord;
using test::EndLine;
using test::kEndRecord;
using test::kStart;
using test::RunRig;
using test::Trace;

// What follows the last line's progress in a successful run. The 100 is sent again even if the
// lines read ended lower, as when text follows the end record.
const Trace kSuccess = {"progress:100", "beep", "info:All OK !", "timer"};
const Trace kFailure = {"info:Wrong writing !", "box:Writing error !"};

// Appends the parts in the order given, so an expected trace can be put together from shared
// pieces without changing them.
Trace Join(std::initializer_list<Trace> parts) {
    Trace t;
    for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
    return t;
}

// The total behind the progress counts all lines up to the end of the file or Ctrl-Z, although
// writing stops at the end record. With a blank line after it, three lines are counted and two
// read: 33, 66, then the 100 of success. With three lines after it the values are 20 and 40.
// Ctrl-Z hides what follows from the count as well, so there two lines give 50 and 100.
TEST(RunLineRule, AsTheRunSeesIt) {
    const struct {
        const char* name;
        std::string text;
        std::size_t packets;
        unsigned endCommands;
        Trace afterStart;
    } cases[] = {
        {.name = "CR LF",
         .text = D1 + "\r\n" + D2 + "\r\n" + EndLine + "\r\n",
         .packets = 2,
         .endCommands = 1,
         .afterStart = Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {.name = "CR alone",
         .text = D1 + "\r" + D2 + "\r" + EndLine + "\r",
         .packets = 2,
         .endCommands = 1,
         .afterStart = Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {.name = "bare LF, as Linux tools write",
         .text = D1 + "\n" + D2 + "\n" + EndLine + "\n",
         .packets = 2,
         .endCommands = 1,
         .afterStart = Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {.name = "LF CR",
         .text = D1 + "\n\r" + D2 + "\n\r" + EndLine + "\n\r",
         .packets = 2,
         .endCommands = 1,
         .afterStart = Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {.name = "Ctrl-Z after the end record ends the file",
         .text = D1 + "\r\n" + EndLine + "\r\n\x1A" + D2 + "\r\n",
         .packets = 1,
         .endCommands = 1,
         .afterStart = Join({{"progress:50", "progress:100"}, kSuccess})},
        {.name = "only the end record, no line end",
         .text = EndLine,
         .packets = 0,
         .endCommands = 1,
         .afterStart = Join({{"progress:100"}, kSuccess})},
        {.name = "trailing blank line after the end record is never read",
         .text = D1 + "\r\n" + EndLine + "\r\n\r\n",
         .packets = 1,
         .endCommands = 1,
         .afterStart = Join({{"progress:33", "progress:66"}, kSuccess})},
        {.name = "text and other records after the end record are never read",
         .text = D1 + "\r\n" + EndLine + "\r\n; built by make\r\n" + EndLine +
                 "\r\n:020000040000FA\r\n",
         .packets = 1,
         .endCommands = 1,
         .afterStart = Join({{"progress:20", "progress:40"}, kSuccess})},
        {.name = "other record types are passed over",
         .text = ":020000040000FA\r\n:0400000300003800C1\r\n" + D1 + "\r\n" + EndLine,
         .packets = 1,
         .endCommands = 1,
         .afterStart =
             Join({{"progress:25", "progress:50", "progress:75", "progress:100"}, kSuccess})},
    };
    // A new rig for each case, since the target's packets and end commands add up over runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.Run(c.text);
        EXPECT_EQ(rig.Trace(), Join({kStart, c.afterStart}));
        EXPECT_EQ(rig.target.WritePackets().size(), c.packets);
        EXPECT_EQ(rig.target.EndCount(), c.endCommands);
    }
}

// A skipped record is not an exchange: it neither pumps nor touches the line,
// so the operator is heard only for what goes out.
TEST(RunLineRule, SkippedRecordsNeitherPumpNorTouchTheLine) {
    const std::string config = ":02400E00FF3F72";
    const std::string eeprom = ":024200001100AB";
    const struct {
        bool eepromOn;
        std::vector<Bytes> packets;
        int pumps;  // one per write packet, and the end command's
    } cases[] = {
        {.eepromOn = false, .packets = {}, .pumps = 1},
        {.eepromOn = true, .packets = {{0xE3, 0x21, 0x00, 0x02, 0x11, 0x00, 0x11}}, .pumps = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eepromOn ? "EEPROM ticked" : "EEPROM clear");
        RunRig rig;
        rig.display.eeprom = c.eepromOn;
        int pumps = 0;  // while the Info field says "Writing, please wait !"
        for (int n = 1; n <= c.pumps + 1; ++n)
            rig.op.At("Writing, please wait !", n, [&] { ++pumps; });
        rig.Run(config + "\r\n" + eeprom + "\r\n" + config + "\r\n" + EndLine + "\r\n");
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
        EXPECT_EQ(rig.target.WritePackets(), c.packets);
        EXPECT_EQ(rig.target.EndCount(), 1u);
        EXPECT_EQ(pumps, c.pumps);
    }
}

// The EEPROM choice is read for a record before its exchange pumps: a box
// cleared during that pump no longer stops the record already decided, and
// counts from the next one on.
TEST(RunLineRule, EepromChoiceIsTakenBeforeTheRecordsPump) {
    const std::string eeprom = ":024200001100AB";
    RunRig rig;
    rig.display.eeprom = true;
    rig.op.At("Writing, please wait !", 1, [&] { rig.display.eeprom = false; });
    rig.Run(eeprom + "\r\n" + eeprom + "\r\n" + EndLine + "\r\n");
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
    EXPECT_EQ(rig.target.WritePackets(),
              (std::vector<Bytes>{{0xE3, 0x21, 0x00, 0x02, 0x11, 0x00, 0x11}}));
}

// Every line the writing pass would refuse is found before the port is
// opened: its box, Info "Hex file error !", and nothing on the line, not
// even the reset.
TEST(RunFileCheck, RefusesBeforeTouchingTheTarget) {
    const struct {
        const char* name;
        std::string text;
        std::string box;
    } cases[] = {
        {.name = "empty file", .text = "", .box = "Hex file error !\n\rThe file holds no line !"},
        {.name = "Ctrl-Z first",
         .text = "\x1A" + D1 + "\r\n",
         .box = "Hex file error !\n\rThe file holds no line !"},
        {.name = "blank line before the end record",
         .text = D1 + "\r\n\r\n" + EndLine + "\r\n",
         .box = "Hex file error !\n\rEmpty line number 2 !"},
        {.name = "blank line at the end of a file without end record",
         .text = D1 + "\r\n\r\n",
         .box = "Hex file error !\n\rEmpty line number 2 !"},
        {.name = "LF LF is a blank line",
         .text = D1 + "\n\n" + EndLine + "\n",
         .box = "Hex file error !\n\rEmpty line number 2 !"},
        {.name = "a line without the colon",
         .text = D1 + "\r\n" + D2.substr(1) + "\r\n" + EndLine + "\r\n",
         .box = "Hex file error !\n\rLine number 2 does not begin with the colon !"},
        {.name = "wrong checksum",
         .text = D1 + "\n:0400000001020304F3\n" + EndLine + "\n",
         .box = "Hex file error !\n\rWrong checksum in line number 2 !"},
        {.name = "wrong checksum in the configuration region",
         .text = ":02400E00FF3F00\n" + EndLine,
         .box = "Hex file error !\n\rWrong checksum in line number 1 !"},
        {.name = "extended linear address",
         .text = D1 + "\n" + D2 + "\n:020000040001F9\n" + D1 + "\n",
         .box = "Hex file error !\n\rLine number 3 addresses memory beyond 64 KB !"},
        {.name = "extended segment address",
         .text = ":020000021000EC\n" + D1 + "\n",
         .box = "Hex file error !\n\rLine number 1 moves the records after it by extended "
                "segment address 0x1000 !"},
        {.name = "two records whose line break was lost",
         .text = D1 + "\n" + D1 + D2 + "\n" + EndLine + "\n",
         .box = "Hex file error !\n\rLine number 2 has characters after its checksum !"},
        {.name = "the first fault is the one shown",
         .text = D1 + "\n\nno colon\n",
         .box = "Hex file error !\n\rEmpty line number 2 !"},
        {.name = "no end record: a file cut short",
         .text = D1 + "\r\n" + D2 + "\r\n",
         .box = "Hex file error !\n\rThe file has no end record !"},
        {.name = "Ctrl-Z before the end record",
         .text = D1 + "\r\n\x1A" + D2 + "\r\n" + EndLine + "\r\n",
         .box = "Hex file error !\n\rThe file has no end record !"},
        {.name = "a record after the end record",
         .text = D1 + "\r\n" + EndLine + "\r\n\r\n" + D2 + "\r\n",
         .box = "Hex file error !\n\rLine number 4 follows the end record !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.Run(c.text);
        EXPECT_EQ(rig.Trace(), (Trace{"progress:0", "box:" + c.box, "info:Hex file error !"}));
        EXPECT_EQ(rig.outcome, engine::RunOutcome::FileRefused);
        EXPECT_TRUE(rig.target.Commands().empty());
        EXPECT_TRUE(rig.lines.empty()) << "the port was opened";
        EXPECT_EQ(rig.report.check.refusal.box, c.box);
    }
}

// Anything but a regular file is no file at all: a FIFO would block the
// open, /dev/zero never ends, a directory has no lines.
TEST(RunFileCheck, AnythingButARegularFileIsNoFile) {
    RunRig rig;
    const std::string fifo = rig.dir.Path() + "/fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {fifo, std::string("/dev/zero"), rig.dir.Path(), rig.dir.Path() + "/missing.hex"}) {
        SCOPED_TRACE(path);
        rig.display.events.clear();
        const auto start = std::chrono::steady_clock::now();
        rig.RunFile(path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(rig.Trace(),
                  (Trace{"progress:0", "box:No hex file specified or \n\rfile does not exist !"}));
        EXPECT_EQ(rig.outcome, engine::RunOutcome::FileRefused);
    }
    EXPECT_TRUE(rig.target.Commands().empty());
    EXPECT_TRUE(rig.lines.empty());
}

// A path the system refuses as too long is told so: the file may well be
// there, and "does not exist" would send the operator looking for it.
TEST(RunFileCheck, APathTooLongForTheSystemIsToldSo) {
    RunRig rig;
    rig.RunFile(rig.dir.Path() + "/" + std::string(256, 'n') + ".hex");
    EXPECT_EQ(rig.Trace(),
              (Trace{"progress:0", "box:Path of the hex file is \n\rtoo long for the system !"}));
    EXPECT_EQ(rig.outcome, engine::RunOutcome::FileRefused);
    EXPECT_TRUE(rig.target.Commands().empty());
}

// The words a file's data records put into memory, read independently of
// the engine: byte address / 2, each word low byte first in the file.
std::map<std::uint32_t, std::uint16_t> ExpectedMemory(const std::string& path, bool eeprom) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::map<std::uint32_t, std::uint16_t> memory;
    std::string line;
    std::istringstream lines(all.str());
    while (std::getline(lines, line, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The shortest record has 11 characters: the colon, two for the count, four for the
        // address, two for the type and two for the checksum. The type sits at position 7, and
        // types other than 00 put nothing into memory.
        if (line.size() < 11 || line.substr(7, 2) != "00")
            continue;
        // Two hex digits always fit in 32 bits.
        auto byte = [&](std::size_t at) {
            return static_cast<std::uint32_t>(std::stoul(line.substr(at, 2), nullptr, 16));
        };
        const std::uint32_t count = byte(1);
        // Two bytes make one word: 0x400E / 2 = 0x2007, and 0x4200 / 2 = 0x2100.
        const std::uint32_t word = ((byte(3) << 8) | byte(5)) / 2;
        // Words 0x2000 to 0x20FF, the configuration word among them, are expected not to reach the
        // target with either setting of the box.
        if (word >= 0x2000 && word < 0x2100)
            continue;
        if (word >= 0x2100 && !eeprom)
            continue;
        // Data starts at position 9, two digits to a byte, so for the pair at i the low byte is at
        // 9 + 2 * i and the high byte at 11 + 2 * i. The digits 1100 give the word 0x0011. The
        // condition takes whole pairs only, and a count of 0 gives no words.
        for (std::uint32_t i = 0; i + 1 < count; i += 2)
            memory[word + i / 2] =
                static_cast<std::uint16_t>(byte(9 + 2 * i) | (byte(11 + 2 * i) << 8));
    }
    return memory;
}

TEST(RunExample, AssembledProgramEndToEnd) {
    const std::string path = std::string(TERVOLT_SOURCE_DIR) + "/examples/blink877a.hex";
    for (const bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM ticked" : "EEPROM clear");
        RunRig rig;
        rig.display.eeprom = eeprom;
        rig.RunFile(path);
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Success);
        EXPECT_EQ(rig.display.Infos().back(), "All OK !");
        EXPECT_TRUE(rig.display.Boxes().empty());
        const auto expected = ExpectedMemory(path, eeprom);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(rig.target.Memory(), expected);
        // Five program records, three EEPROM records; the configuration
        // word (0x2007) never goes out.
        EXPECT_EQ(rig.target.WritePackets().size(), eeprom ? 8u : 5u);
        EXPECT_EQ(rig.target.Memory().count(0x2007), 0u);
        EXPECT_EQ(rig.target.EndCount(), 1u);
        // Eleven lines; progress after each, then 100 for the success.
        const std::vector<int> progress = {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 100, 100};
        EXPECT_EQ(rig.display.Progresses(), progress);
    }
}

// The file changes while the run holds it, as when make rebuilds it: at the
// n-th pump after `info` (the search's first probe comes after the check
// and before the counting pass; each exchange pumps once).
struct FileChange {
    const char* name;
    const char* info;
    int pump;
    // Called inside the pump with the path of the file the run is working on, so the change lands
    // between two steps of that run.
    std::function<void(const std::string& path)> change;
};

// Binary mode keeps the bytes as they are, which Replace needs to write an identical copy.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Keeps the first half under the same name, so the end record at the end is lost.
void Truncate(const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}
// Leaves the checked bytes as they were and adds a data record after the end record. A run that
// stopped reading at the end record would not notice it from the lines alone.
void Grow(const std::string& path) {
    std::ofstream(path, std::ios::app | std::ios::binary) << D2 << "\r\n";
}
// An already open descriptor still reads the old file after the rename, while the path leads to
// the new one. Comparing contents or size would find no difference.
void Replace(const std::string& path) {
    // Same bytes, written anew and renamed over the old name.
    const std::string text = ReadAll(path);
    std::ofstream(path + ".new", std::ios::binary) << text;
    std::filesystem::rename(path + ".new", path);
}
// Position 3 is the first digit of the first record's address. The checksum is not adjusted and no
// longer fits, yet the test expects the box about a changed file, not the one about a checksum.
// Opening with both in and out keeps the file from being emptied first.
void Rewrite(const std::string& path) {
    std::string text = ReadAll(path);
    // Picks a digit that differs from the present one, so the file really changes even if it
    // already holds an F.
    text[3] = text[3] == 'F' ? 'E' : 'F';  // another address, same size
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
}

// A file that changed since the check never gets the end command, whatever
// pass sees the change.
TEST(RunFileChange, AChangedFileNeverGetsTheEndCommand) {
    const std::vector<FileChange> changes = {
        {.name = "truncated while written",
         .info = "Writing, please wait !",
         .pump = 2,
         .change = Truncate},
        {.name = "grown while written",
         .info = "Writing, please wait !",
         .pump = 2,
         .change = Grow},
        {.name = "replaced while written",
         .info = "Writing, please wait !",
         .pump = 2,
         .change = Replace},
        {.name = "truncated before counted",
         .info = "Searching for bootloader.",
         .pump = 1,
         .change = Truncate},
        {.name = "grown before counted",
         .info = "Searching for bootloader.",
         .pump = 1,
         .change = Grow},
        {.name = "replaced before counted",
         .info = "Searching for bootloader.",
         .pump = 1,
         .change = Replace},
        {.name = "rewritten in place before counted",
         .info = "Searching for bootloader.",
         .pump = 1,
         .change = Rewrite},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        const std::string path = rig.dir.Write("changing.hex", Crlf({D1, D2, D3, D1, EndLine}));
        rig.op.At(c.info, c.pump, [&] { c.change(path); });
        rig.RunFile(path);
        EXPECT_EQ(rig.outcome, engine::RunOutcome::Failed);
        EXPECT_EQ(rig.target.EndCount(), 0u);
        EXPECT_EQ(
            rig.display.Boxes(),
            (std::vector<std::string>{"Hex file error !\n\rThe file changed during the download !",
                                      "Writing error !"}));
        EXPECT_EQ(rig.display.Infos().back(), "Wrong writing !");
        EXPECT_LE(rig.display.Progresses().back(), 100);
        EXPECT_EQ(rig.LineTrace(), (Trace{"DTR+", "RTS+", "RTS-", "DTR-"}));
        if (std::string(c.info) == "Searching for bootloader.") {
            EXPECT_TRUE(rig.target.WritePackets().empty());
        }
    }
}

// What every run that an error escapes must have done on its way out.
void ExpectCleanedUp(const RunRig& rig, std::size_t fdsBefore) {
    EXPECT_FALSE(rig.download.Port().IsOpen());
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Error);
    ASSERT_FALSE(rig.lines.empty());
    EXPECT_EQ(rig.lines.back().line, test::LineChange::Line::Dtr);
    EXPECT_FALSE(rig.lines.back().on);
    std::size_t fds = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++fds;
    EXPECT_EQ(fds, fdsBefore);  // the HEX file and the port are closed
}

std::size_t OpenFds() {
    std::size_t fds = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++fds;
    return fds;
}

std::string ErrorOf(RunRig& rig, const std::string& path) {
    try {
        rig.RunFile(path);
    } catch (const engine::RunError& e) {
        return e.what();
    }
    return "no error";
}

// The check has already passed when the first probe pumps, and the file goes away there. The
// counting pass opens it by name again and fails, after the reset but before the first record.
TEST(RunFileChange, FileVanishingBetweenTheCheckAndTheCountEscapesAfterCleanUp) {
    RunRig rig;
    const auto path = rig.dir.Write("vanishes.hex", D1 + "\r\n" + EndLine + "\r\n");
    rig.op.At("Searching for bootloader.", 1, [&] { std::filesystem::remove(path); });
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, path), "File not found");
    EXPECT_EQ(rig.Trace(), kStart);  // Info and progress keep what they showed
    EXPECT_TRUE(rig.target.WritePackets().empty());
    ExpectCleanedUp(rig, fds);
}

TEST(RunFileChange, FileDeletedDuringTheSearch) {
    // Two more attempts follow the deletion, so the search goes on without the file. The error
    // comes only when the target has answered and the lines are to be counted.
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 2; }));
    const auto path = rig.dir.Write("deleted.hex", D1 + "\r\n" + EndLine + "\r\n");
    rig.op.At("Searching for bootloader.", 1, [&] { std::filesystem::remove(path); });
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, path), "File not found");
    ExpectCleanedUp(rig, fds);
}

TEST(RunFileChange, FileLockedForWritingByAnotherProgram) {
    RunRig rig;
    const auto path = rig.dir.Write("locked.hex", D1 + "\r\n");
    base::UniqueFd writer(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_EQ(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, path), "I/O error 32");
    EXPECT_EQ(engine::ErrorBoxText("I/O error 32"), "I/O error 32.");
    // Found by the check: the port was never opened.
    EXPECT_EQ(rig.outcome, engine::RunOutcome::Error);
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_FALSE(rig.download.Port().IsOpen());
    EXPECT_EQ(OpenFds(), fds);
}

// An operator whose timer cannot be had.
class NoTimerDisplay : public test::RecordingDisplay {
public:
    void Wait(std::chrono::milliseconds) override {
        throw engine::RunError("Not enough timers available");
    }
};

TEST(RunFileChange, NoTimerForTheResetPulse) {
    sim::VirtualTarget target;
    NoTimerDisplay display;
    std::vector<test::LineChange> lines;
    engine::Download download(std::make_unique<test::RecordingPort>(lines));
    test::ScratchDir dir;
    const std::string file = dir.Write("never-written.hex", EndLine);
    try {
        download.Run(engine::DownloadJob{target.DevicePath(), 19200, file, {}}, display);
        ADD_FAILURE() << "no error escaped";
    } catch (const engine::RunError& e) {
        EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_EQ(display.Story(), (std::vector<std::string>{"info:Reset"}));
    EXPECT_FALSE(download.Port().IsOpen());
    // The pulse is ended and DTR dropped before the port closes.
    std::vector<std::string> changes;
    for (std::size_t i = 2; i < lines.size(); ++i)
        changes.push_back(
            std::string(lines[i].line == test::LineChange::Line::Dtr ? "DTR" : "RTS") +
            (lines[i].on ? "+" : "-"));
    EXPECT_EQ(changes, (std::vector<std::string>{"DTR+", "RTS+", "RTS-", "DTR-"}));
}

}  // namespace
}  // namespace tervolt
