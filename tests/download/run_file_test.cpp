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

using test::D1;
using test::D2;
using test::DataRecord;
using test::EndLine;
using test::kEndRecord;
using test::kStart;
using test::RunRig;
using test::Trace;

const Trace kSuccess = {"progress:100", "beep", "info:All OK !", "timer"};
const Trace kFailure = {"info:Wrong writing !", "box:Writing error !"};

Trace Join(std::initializer_list<Trace> parts) {
    Trace t;
    for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
    return t;
}

TEST(RunLineRule, AsTheRunSeesIt) {
    const struct {
        const char* name;
        std::string text;
        std::size_t packets;
        unsigned endCommands;
        Trace afterStart;
    } cases[] = {
        {"CR LF", D1 + "\r\n" + D2 + "\r\n" + EndLine + "\r\n", 2, 1,
         Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {"CR alone", D1 + "\r" + D2 + "\r" + EndLine + "\r", 2, 1,
         Join({{"progress:33", "progress:66", "progress:100"}, kSuccess})},
        {"bare LF: one line, only its first record is sent", D1 + "\n" + D2 + "\n" + EndLine + "\n",
         1, 1, Join({{"progress:100"}, kSuccess})},
        {"Ctrl-Z in the middle ends the file", D1 + "\r\n\x1A" + D2 + "\r\n" + EndLine + "\r\n", 1,
         1, Join({{"progress:100"}, kSuccess})},
        {"empty file: nothing written, end command sent", "", 0, 1, kSuccess},
        {"only the end record, no line end", EndLine, 0, 1, Join({{"progress:100"}, kSuccess})},
        {"no end record: end command still sent", D1 + "\r\n" + D2 + "\r\n", 2, 1,
         Join({{"progress:50", "progress:100"}, kSuccess})},
        {"blank line before the end record", D1 + "\r\n\r\n" + EndLine + "\r\n", 1, 0,
         Join({{"progress:33", "progress:66", "box:Hex file error !\n\rEmpty line number 2 !"},
               kFailure})},
        {"blank line at the end of a file without end record", D1 + "\r\n\r\n", 1, 0,
         Join({{"progress:50", "progress:100", "box:Hex file error !\n\rEmpty line number 2 !"},
               kFailure})},
        {"trailing blank line after the end record is never read",
         D1 + "\r\n" + EndLine + "\r\n\r\n", 1, 1,
         Join({{"progress:33", "progress:66"}, kSuccess})},
        {"lines after the end record are never read", D1 + "\r\n" + EndLine + "\r\n" + D2 + "\r\n",
         1, 1, Join({{"progress:33", "progress:66"}, kSuccess})},
        {"a line without the colon", D1 + "\r\n" + D2.substr(1) + "\r\n" + EndLine + "\r\n", 1, 0,
         Join({{"progress:33", "progress:66",
                "box:Hex file error !\n\rLine number 2 does not begin with the colon !"},
               kFailure})},
        {"other record types are passed over", ":020000040000FA\r\n:00\r\n" + D1 + "\r\n" + EndLine,
         1, 1, Join({{"progress:25", "progress:50", "progress:75", "progress:100"}, kSuccess})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.Run(c.text);
        EXPECT_EQ(rig.Trace(), Join({kStart, c.afterStart}));
        EXPECT_EQ(rig.target.WritePackets().size(), c.packets);
        EXPECT_EQ(rig.target.EndCount(), c.endCommands);
    }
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
        if (line.size() < 11 || line.substr(7, 2) != "00")
            continue;
        // Two hex digits always fit in 32 bits.
        auto byte = [&](std::size_t at) {
            return static_cast<std::uint32_t>(std::stoul(line.substr(at, 2), nullptr, 16));
        };
        const std::uint32_t count = byte(1);
        const std::uint32_t word = ((byte(3) << 8) | byte(5)) / 2;
        if (word >= 0x2000 && word < 0x2100)
            continue;
        if (word >= 0x2100 && !eeprom)
            continue;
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
        EXPECT_EQ(rig.outcome, RunOutcome::Success);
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

// A named pipe plays a file that changes between the passes: the first pass
// opens the pipe and reads `first`; before that pass can see its end, the
// path is replaced by a plain file holding `second`, or removed when there
// is no second content. The second pass opens whatever the path is then.
class PassFeeder {
public:
    PassFeeder(const std::string& path, std::string first, std::optional<std::string> second)
        : path_(path) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo");
        if (second) {
            std::ofstream(path_ + ".next", std::ios::binary) << *second;
        }
        thread_ = std::thread([this, first = std::move(first), replace = second.has_value()] {
            UniqueFd fd = OpenWhenRead();
            if (!fd)
                return;
            ::fcntl(fd.Get(), F_SETFL, 0);
            (void)!::write(fd.Get(), first.data(), first.size());
            if (replace) {
                ::rename((path_ + ".next").c_str(), path_.c_str());
            } else {
                ::unlink(path_.c_str());
            }
            // Closing the pipe is what ends the first pass.
        });
    }
    ~PassFeeder() { thread_.join(); }
    const std::string& Path() const { return path_; }

private:
    // Opening for writing succeeds only once the pass has opened for reading.
    UniqueFd OpenWhenRead() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            if (fd)
                return fd;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {};
    }

    std::string path_;
    std::thread thread_;
};

TEST(RunFileChange, FileThatGrewBetweenThePassesNeverShowsMoreThan100) {
    RunRig rig;
    const std::string d3 = DataRecord(0x0020, {0xAA, 0xBB});
    PassFeeder feeder(rig.dir.Path() + "/grows.hex", D1 + "\r\n",
                      D1 + "\r\n" + D2 + "\r\n" + d3 + "\r\n");
    rig.RunFile(feeder.Path());
    EXPECT_EQ(rig.display.Progresses(), (std::vector<int>{0, 100, 100, 100, 100}));
    EXPECT_EQ(rig.target.WritePackets().size(), 3u);
    EXPECT_EQ(rig.outcome, RunOutcome::Success);
}

TEST(RunFileChange, FileEmptyWhenCountedButNotWhenWritten) {
    RunRig rig;
    PassFeeder feeder(rig.dir.Path() + "/filled.hex", "", D1 + "\r\n" + D2 + "\r\n");
    rig.RunFile(feeder.Path());
    EXPECT_EQ(rig.display.Progresses(), (std::vector<int>{0, 100, 100, 100}));
    EXPECT_EQ(rig.target.WritePackets().size(), 2u);
    EXPECT_EQ(rig.outcome, RunOutcome::Success);
}

// What every run that an error escapes must have done on its way out.
void ExpectCleanedUp(const RunRig& rig, std::size_t fdsBefore) {
    EXPECT_FALSE(rig.download.Port().IsOpen());
    EXPECT_EQ(rig.outcome, RunOutcome::Error);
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
    } catch (const RunError& e) {
        return e.what();
    }
    return "no error";
}

TEST(RunFileChange, FileVanishingBetweenThePassesEscapesAfterCleanUp) {
    RunRig rig;
    PassFeeder feeder(rig.dir.Path() + "/vanishes.hex", D1 + "\r\n" + EndLine + "\r\n",
                      std::nullopt);
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, feeder.Path()), "File not found");
    EXPECT_EQ(rig.Trace(), kStart);  // Info and progress keep what they showed
    EXPECT_TRUE(rig.target.WritePackets().empty());
    ExpectCleanedUp(rig, fds);
}

TEST(RunFileChange, FileDeletedDuringTheSearch) {
    RunRig rig(test::Behave([](auto& b) { b.ignoreProbes = 2; }));
    const auto path = rig.dir.Write("deleted.hex", D1 + "\r\n");
    rig.op.At("Searching for bootloader.", 1, [&] { std::filesystem::remove(path); });
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, path), "File not found");
    ExpectCleanedUp(rig, fds);
}

TEST(RunFileChange, FileLockedForWritingByAnotherProgram) {
    RunRig rig;
    const auto path = rig.dir.Write("locked.hex", D1 + "\r\n");
    UniqueFd writer(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_EQ(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
    const std::size_t fds = OpenFds();
    EXPECT_EQ(ErrorOf(rig, path), "I/O error 32");
    EXPECT_EQ(ErrorBoxText("I/O error 32"), "I/O error 32.");
    ExpectCleanedUp(rig, fds);
}

// An operator whose timer cannot be had.
class NoTimerDisplay : public test::RecordingDisplay {
public:
    void Wait(std::chrono::milliseconds) override { throw RunError("Not enough timers available"); }
};

TEST(RunFileChange, NoTimerForTheResetPulse) {
    VirtualTarget target;
    NoTimerDisplay display;
    std::vector<test::LineChange> lines;
    Download download(std::make_unique<test::RecordingPort>(lines));
    try {
        download.Run(DownloadJob{target.DevicePath(), 19200, "unused.hex", {}}, display);
        ADD_FAILURE() << "no error escaped";
    } catch (const RunError& e) {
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
