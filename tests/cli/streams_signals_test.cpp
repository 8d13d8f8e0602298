// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli's own streams and signals: whatever happens to its output or
// its terminal, only the protocol's bytes go out on the line, and the
// target is not left with DTR on.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;

std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(16);
        for (int b = 0; b < 16; ++b) data[b] = static_cast<std::uint8_t>(r + b);
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Every byte the target received was part of a probe, a write packet or
// the end command: none of the program's own texts strayed onto the line.
void ExpectOnlyProtocolOnTheLine(const sim::VirtualTarget& target) {
    EXPECT_EQ(target.StrayByteCount(), 0u) << "the program's own text went out on the line";
}

bool WritesAtLeast(const sim::VirtualTarget& target, unsigned n) {
    return const_cast<sim::VirtualTarget&>(target).WaitFor(
        [n](const std::vector<sim::ReceivedCommand>& r) {
            unsigned writes = 0;
            for (const auto& c : r) writes += c.command == engine::kWriteCommand;
            return writes >= n;
        },
        20s);
}

// Closed, stdout or stderr would be the next descriptor opened: the port.
// The stdout case carries the progress texts; the stderr case, with -v, the
// trace of every packet.
TEST(CliStreams, StartedWithAStandardStreamClosedKeepsItsTextsOffTheLine) {
    struct Case {
        const char* name;
        bool stdoutClosed;
        bool stderrClosed;
    } cases[] = {
        {.name = "stdout closed", .stdoutClosed = true, .stderrClosed = false},
        {.name = "stderr closed", .stdoutClosed = false, .stderrClosed = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(6));
        test::ChildLaunch launch{{test::CliPath(), "-v", "--port", target.DevicePath(), file},
                                 dir.Path()};
        launch.stdoutTo = c.stdoutClosed ? "closed" : "";
        launch.stderrClosed = c.stderrClosed;
        ChildProcess cli(launch);
        const auto end = cli.Wait(30s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, 0) << cli.Output();
        EXPECT_EQ(target.WritePackets().size(), 6u);
        EXPECT_EQ(target.EndCount(), 1u);
        ExpectOnlyProtocolOnTheLine(target);
    }
}

TEST(CliStreams, OutputThatCannotBeWrittenFailsTheProgram) {
    sim::VirtualTarget target;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(4));

    ChildProcess dry({{test::CliPath(), "--dry-run", file}, dir.Path(), false, "/dev/full"});
    auto end = dry.Wait(30s);
    EXPECT_EQ(end.status, 1) << dry.Output();
    EXPECT_NE(dry.Output().find("tervolt-cli: write error: No space left on device\n"),
              std::string::npos)
        << dry.Output();

    // The download itself goes on to its end; only then does the lost
    // output count.
    ChildProcess run(
        {{test::CliPath(), "--port", target.DevicePath(), file}, dir.Path(), false, "/dev/full"});
    end = run.Wait(30s);
    EXPECT_EQ(end.status, 1) << run.Output();
    EXPECT_NE(run.Output().find("write error: No space left on device"), std::string::npos)
        << run.Output();
    EXPECT_EQ(target.WritePackets().size(), 4u);
    EXPECT_EQ(target.EndCount(), 1u);
    ExpectOnlyProtocolOnTheLine(target);
}

// A reader that took what it wanted and went away (`| head`) is no fault
// of the program: the rest of the output is dropped without a word, the
// download goes on to its end, and the status is the run's own. (It was
// "write error: Broken pipe" and 1.)
TEST(CliStreams, AReaderThatWentAwayIsNoFailure) {
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(40));
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "dry run");
        sim::VirtualTarget target;
        std::vector<std::string> argv{test::CliPath(), "--dry-run", file};
        if (download)
            argv = {test::CliPath(), "-q", "--port", target.DevicePath(), file};
        const auto run = test::RunToEnd(
            {.argv = argv, .cwd = dir.Path(), .separateErrors = true, .stdoutReaderGone = true},
            30s);
        EXPECT_TRUE(run.end.exited) << "not ended by SIGPIPE";
        EXPECT_EQ(run.end.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(target.EndCount(), download ? 1u : 0u);
    }
}

// The DTR changes a traced run made, in order: true for on, false for off.
std::vector<bool> DtrChanges(const std::string& straceLog) {
    std::ifstream in(straceLog);
    std::vector<bool> changes;
    for (std::string line; std::getline(in, line);) {
        if (line.find("TIOCM_DTR") == std::string::npos)
            continue;
        if (line.find("TIOCMBIS") != std::string::npos)
            changes.push_back(true);
        else if (line.find("TIOCMBIC") != std::string::npos)
            changes.push_back(false);
    }
    return changes;
}

// The descriptor the traced run raised DTR on: the port's own.
std::string PortDescriptor(const std::string& straceLog) {
    std::ifstream in(straceLog);
    for (std::string line; std::getline(in, line);) {
        const auto call = line.find("ioctl(");
        if (call != std::string::npos && line.find("TIOCMBIS, [TIOCM_DTR]") != std::string::npos)
            return line.substr(call + 6, line.find(',', call) - call - 6);
    }
    return {};
}

// Whether the traced run dropped DTR and RTS in one call on the port's own
// descriptor, as the second signal's handler does.
bool DroppedBothLinesOnThePort(const std::string& straceLog) {
    const std::string port = PortDescriptor(straceLog);
    if (port.empty())
        return false;
    const std::string drop = "ioctl(" + port + ", TIOCMBIC, [TIOCM_DTR|TIOCM_RTS])";
    std::ifstream in(straceLog);
    for (std::string line; std::getline(in, line);)
        if (line.find(drop) != std::string::npos)
            return true;
    return false;
}

// The traced run's calls that cleared modem lines on any descriptor but the
// port's, one a line: a terminal or another serial line the program has
// besides its port must keep its lines, a second signal or not.
std::string LinesDroppedElsewhere(const std::string& straceLog) {
    const std::string onThePort = "ioctl(" + PortDescriptor(straceLog) + ",";
    std::ifstream in(straceLog);
    std::string elsewhere;
    for (std::string line; std::getline(in, line);) {
        const auto call = line.find("ioctl(");
        if (call != std::string::npos && line.find("TIOCMBIC") != std::string::npos &&
            line.compare(call, onThePort.size(), onThePort) != 0)
            elsewhere += line + "\n";
    }
    return elsewhere;
}

// The traced program under strace: the child of strace that runs the
// command line. strace forks short-lived children of its own at start to
// probe what ptrace can do, so the first child seen may be one of those,
// gone a moment later and its number free for any other process; only a
// child whose executable is the command line's is the one to signal.
pid_t TracedChild(pid_t strace, const std::string& program) {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(program, error);
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream children("/proc/" + std::to_string(strace) + "/task/" +
                               std::to_string(strace) + "/children");
        for (pid_t pid = 0; children >> pid;) {
            const auto exe =
                std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe == wanted)
                return pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// A download of `file` on `device` under strace, its ioctl calls and the
// signals it got logged to `log`.
// `options` go before the file.
test::ChildLaunch TracedDownload(const std::string& log, const std::string& device,
                                 const std::string& file, const TempDir& dir,
                                 const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = test::UnderStrace(log);
    argv.insert(argv.end(), {test::CliPath(), "--port", device});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return {argv, dir.Path(), false};
}

// The program's own line changes for today's pulses and for two other
// wirings, given on the command line and in tervolt.ini: after the open
// drops both lines, each sequence step for step, then DTR off at the end.
TEST(CliReset, TheLinesChangeAsTheSequenceSays) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* ini;
        std::vector<std::string> lines;
    } cases[] = {
        {.name = "default",
         .options = {},
         .ini = "",
         .lines = {"DTR-", "RTS-", "DTR+", "RTS+", "RTS-", "DTR-", "RTS+", "RTS-", "DTR-"}},
        {.name = "DTR inverted",
         .options = {"--reset", "D0,W250,D1", "--reset-after", "D0,W250,D1"},
         .ini = "",
         .lines = {"DTR-", "RTS-", "DTR-", "DTR+", "DTR-", "DTR+", "DTR-"}},
        {.name = "none, from tervolt.ini",
         .options = {},
         .ini = "[Setup]\nReset=none\nResetAfter=none\n",
         .lines = {"DTR-", "RTS-", "DTR-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        if (*c.ini)
            dir.Write("tervolt.ini", c.ini);
        const std::string file = dir.Write("app.hex", ProgramFile(2));
        const std::string log = dir.File("strace.log");
        ChildProcess cli(TracedDownload(log, target.DevicePath(), file, dir, c.options));
        const auto end = cli.Wait(30s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, 0) << cli.Output();
        EXPECT_EQ(target.EndCount(), 1u);
        EXPECT_EQ(test::LineChanges(log), c.lines) << test::ReadFile(log);
    }
}

// A closed terminal and a polite kill cancel the way Ctrl-C does: the
// cancel message, DTR off, exit 130; a second one ends the program at once,
// yet still with DTR and RTS off.
TEST(CliSignals, HangUpAndTerminateCancelTheDownloadLikeCtrlC) {
    struct Case {
        int signal;
        bool twice;
    } cases[] = {{.signal = SIGHUP, .twice = false},
                 {.signal = SIGTERM, .twice = false},
                 {.signal = SIGINT, .twice = false},
                 {.signal = SIGTERM, .twice = true},
                 {.signal = SIGHUP, .twice = true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.twice ? ", twice" : ""));
        sim::TargetBehaviour slow;
        slow.replyDelay = 40ms;
        sim::VirtualTarget target(slow);
        TempDir dir;
        const std::string file = dir.Write("big.hex", ProgramFile(80));
        const std::string log = dir.File("strace.log");
        ChildProcess cli(TracedDownload(log, target.DevicePath(), file, dir));
        ASSERT_TRUE(WritesAtLeast(target, 3)) << cli.Output();
        const pid_t traced = TracedChild(cli.Pid(), test::CliPath());
        ASSERT_GT(traced, 0);
        ::kill(traced, c.signal);
        if (c.twice) {
            std::this_thread::sleep_for(5ms);
            ::kill(traced, c.signal);
        }
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, 130) << cli.Output();
        if (!c.twice) {
            EXPECT_NE(cli.Output().find("Cancel of writing !\n"), std::string::npos)
                << cli.Output();
        }
        EXPECT_EQ(cli.Output().find("Writing error !"), std::string::npos) << cli.Output();
        EXPECT_EQ(target.EndCount(), 0u);
        ExpectOnlyProtocolOnTheLine(target);
        const std::vector<bool> dtr = DtrChanges(log);
        ASSERT_FALSE(dtr.empty()) << test::ReadFile(log);
        EXPECT_FALSE(dtr.back()) << "DTR left on\n" << test::ReadFile(log);
        if (c.twice) {
            EXPECT_TRUE(DroppedBothLinesOnThePort(log)) << test::ReadFile(log);
        }
        EXPECT_EQ(LinesDroppedElsewhere(log), "");
    }
}

// Once the bootloader acknowledged the end command the chip is fully
// written: a signal from then on (the test waits for "All OK !", so it lands
// just before or during the second reset pulse) lets the pulse finish and
// the result stand, and a second one ends the program at once with DTR and
// RTS off on the port, yet still with 0.
TEST(CliSignals, AfterTheEndCommandIsAcknowledgedTheResultStands) {
    struct Case {
        int signal;
        bool twice;
    } cases[] = {{.signal = SIGINT, .twice = false},
                 {.signal = SIGTERM, .twice = false},
                 {.signal = SIGINT, .twice = true},
                 {.signal = SIGHUP, .twice = true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.twice ? ", twice" : ""));
        sim::VirtualTarget target;
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(4));
        const std::string log = dir.File("strace.log");
        ChildProcess cli(TracedDownload(log, target.DevicePath(), file, dir));
        ASSERT_TRUE(cli.WaitForOutput("All OK !\n", 20s)) << cli.Output();
        const pid_t traced = TracedChild(cli.Pid(), test::CliPath());
        ASSERT_GT(traced, 0);
        ::kill(traced, c.signal);
        if (c.twice) {
            std::this_thread::sleep_for(5ms);
            ::kill(traced, c.signal);
        }
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, 0) << cli.Output();
        EXPECT_EQ(cli.Output().find("Cancel of writing !"), std::string::npos) << cli.Output();
        EXPECT_EQ(target.WritePackets().size(), 4u);
        EXPECT_EQ(target.EndCount(), 1u);
        const std::string trace = test::ReadFile(log);
        ASSERT_NE(trace.find(std::string("--- SIG") + sigabbrev_np(c.signal)), std::string::npos)
            << trace;
        // One signal lets the second pulse run to its end: RTS on twice, and
        // off again after the last.
        const auto lastRtsOn = trace.rfind("TIOCMBIS, [TIOCM_RTS]");
        if (!c.twice) {
            ASSERT_NE(lastRtsOn, std::string::npos) << trace;
            EXPECT_LT(trace.find("TIOCMBIS, [TIOCM_RTS]"), lastRtsOn) << "no second pulse\n" << trace;
            EXPECT_NE(trace.find("TIOCMBIC, [TIOCM_RTS]", lastRtsOn), std::string::npos)
                << "the pulse was cut short\n" << trace;
        }
        const std::vector<bool> dtr = DtrChanges(log);
        ASSERT_FALSE(dtr.empty()) << trace;
        EXPECT_FALSE(dtr.back()) << "DTR left on\n" << trace;
        if (c.twice) {
            EXPECT_TRUE(DroppedBothLinesOnThePort(log)) << trace;
        }
        EXPECT_EQ(LinesDroppedElsewhere(log), "");
    }
}

}  // namespace
}  // namespace tervolt
