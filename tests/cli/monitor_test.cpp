// SPDX-License-Identifier: GPL-2.0-or-later
// The console after the download, tervolt-cli as a program against the
// virtual target playing the written program.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/console/monitor_console.h"
#include "engine/hex_record.h"
#include "serial/serial_port.h"
#include "tests/cli/child_process.h"
#include "tests/support/wait_until.h"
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
        std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(r));
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

sim::TargetBehaviour Program(const std::string& banner, bool echo = false) {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = banner, .echo = echo};
    return b;
}

// The last DTR change of a traced run: true for on.
std::optional<bool> LastDtr(const std::string& straceLog) {
    std::optional<bool> last;
    for (const std::string& change : test::LineChanges(straceLog))
        if (change.starts_with("DTR"))
            last = change.back() == '+';
    return last;
}

using test::WaitUntil;

// The banner comes 1 ms after the second reset: the port is never closed
// and reopened, so it is all there, right after "All OK !", and the
// console's own line change leaves nothing stray on the line; no control
// byte in it reaches the terminal. Input that ends (no terminal) ends the
// console with 0 once the line is quiet.
TEST(CliConsole, BannerFollowsTheDownloadWithNothingLost) {
    // ESC, C1 (as a byte and in UTF-8) and bytes that are no UTF-8 cannot
    // drive the terminal; text in UTF-8 passes.
    const std::string banner =
        "app 1.0 ready\r\nline two\x1b[2J\x9b"
        "2J\xc2\x9b"
        "1m\xff caf\xc3\xa9\r\n";
    sim::VirtualTarget target(Program(banner));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(5));
    const std::string log = dir.File("console.log");
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor",
                               "--monitor-log", log, file},
                      .cwd = dir.Path(),
                      .separateErrors = true});
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    const std::string shown =
        "app 1.0 ready\r\nline two\\x1B[2J\\x9B2J\\xC2\\x9B1m\\xFF caf\xc3\xa9\r\n";
    const auto allOk = cli.Output().find("All OK !\n");
    ASSERT_NE(allOk, std::string::npos) << cli.Output();
    EXPECT_EQ(cli.Output().substr(allOk + 9), shown);
    EXPECT_EQ(test::ReadFile(log), shown);
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_EQ(target.StrayByteCount(), 0u);
}

// A console log the disk has no room for (the file-size limit stands in
// for a full disk) says why it failed, and fails the run.
TEST(CliConsole, ALogThatCannotBeWrittenSaysWhy) {
    sim::VirtualTarget target(Program("first line\r\nsecond line\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    const std::string log = dir.File("console.log");
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor",
                               "--monitor-log", log, file},
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .fileSizeLimit = 8});
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 1) << cli.Errors();
    EXPECT_NE(cli.Errors().find("tervolt-cli: cannot write the console log " + log +
                                ": File too large\n"),
              std::string::npos)
        << cli.Errors();
    EXPECT_EQ(test::ReadFile(log), "first li");
}

// Once its output is gone (the reader of a pipe ended, as head does) the
// console can show nothing more and ends, quietly and with the download's
// status, instead of running on unseen until someone presses Ctrl-C.
TEST(CliConsole, EndsQuietlyWhenItsReaderIsGone) {
    sim::VirtualTarget target(Program("hello\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    ChildProcess cli(
        {.argv = {test::CliPath(), "-q", "--port", target.DevicePath(), "--monitor", file},
         .cwd = dir.Path(),
         .separateErrors = true,
         .inputTerminal = true,
         .stdoutReaderGone = true});
    const auto end = cli.Wait(20s);
    EXPECT_FALSE(end.timedOut) << "the console went on with nobody to show it to";
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << cli.Errors();
    EXPECT_EQ(cli.Errors(), "");
    EXPECT_EQ(target.EndCount(), 1u);
}

// Keys on a terminal: typed bytes go to the program (Enter as --eol says,
// shown locally with --echo, Ctrl-T twice as one Ctrl-T), Ctrl-T f writes
// the whole file again on the same port and comes back, and both ways out
// end with 0 and DTR off.
TEST(CliConsole, KeysOnATerminal) {
    struct Case {
        const char* name;
        const char* end;
    } cases[] = {{.name = "Ctrl-T q", .end = "\x14q"}, {.name = "Ctrl-C", .end = "\x03"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target(Program("hello\r\n", true));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(4));
        const std::string log = dir.File("strace.log");
        std::vector<std::string> argv = test::UnderStrace(log);
        argv.insert(argv.end(), {test::CliPath(), "--port", target.DevicePath(), "--monitor",
                                 "--echo", "--eol", "crlf", file});
        ChildProcess cli(
            {.argv = argv, .cwd = dir.Path(), .separateErrors = true, .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput("hello\r\n", 30s)) << cli.Output();
        cli.Type("ab\r");
        ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput() == "ab\r\n"; }, 10s))
            << target.ProgramInput();
        // Local echo, then the program's.
        ASSERT_TRUE(cli.WaitForOutput("ab\r\nab\r\n", 10s)) << cli.Output();
        // Ctrl-T twice is one Ctrl-T for the program.
        cli.Type("\x14\x14");
        ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput() == "ab\r\n\x14"; }, 10s))
            << target.ProgramInput();

        cli.Type(
            "\x14"
            "f");
        ASSERT_TRUE(WaitUntil([&] { return target.EndCount() == 2; }, 30s));
        EXPECT_EQ(target.WritePackets().size(), 8u);
        ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 2; }, 10s));
        std::this_thread::sleep_for(100ms);

        cli.Type(c.end);
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, 0) << cli.Output();
        std::size_t banners = 0;
        for (auto at = cli.Output().find("hello\r\n"); at != std::string::npos;
             at = cli.Output().find("hello\r\n", at + 1))
            ++banners;
        EXPECT_EQ(banners, 2u) << cli.Output();
        EXPECT_EQ(target.StrayByteCount(), 0u);
        EXPECT_EQ(LastDtr(log), std::optional<bool>(false)) << test::ReadFile(log);
    }
}

// A good download ended by a signal in the console is still 0; a cancel
// during the download itself is 130 and opens no console.
TEST(CliConsole, SignalsEndTheConsoleWithTheDownloadsStatus) {
    sim::VirtualTarget target(Program("up\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor", file},
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("up\r\n", 30s)) << cli.Output();
    cli.Signal(SIGTERM);
    auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();

    sim::TargetBehaviour deaf = Program("never\r\n");
    deaf.ignoreProbes = 1000000;
    sim::VirtualTarget silent(deaf);
    ChildProcess cancelled({.argv = {test::CliPath(), "--port", silent.DevicePath(), "--monitor",
                                     "--search-timeout", "0", file},
                            .cwd = dir.Path(),
                            .separateErrors = true});
    ASSERT_TRUE(WaitUntil([&] { return silent.ProbeCount() >= 2; }, 20s));
    cancelled.Signal(SIGINT);
    end = cancelled.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 130) << cancelled.Output();
}

// Several boards' consoles: each line of the program's text, taken per board
// in order, led by that board's port. Fails on a line that no known prefix
// leads or that holds another's prefix, and gives each board's text joined.
std::map<std::string, std::string> TextPerBoard(const std::string& lines,
                                                const std::vector<std::string>& ports) {
    std::map<std::string, std::string> text;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::size_t leaders = 0;
        for (const auto& port : ports) {
            const std::string prefix = port + ": ";
            leaders += line.find(prefix) != std::string::npos;
            if (line.rfind(prefix, 0) == 0)
                text[port] += line.substr(prefix.size()) + "\n";
        }
        EXPECT_EQ(leaders, 1u) << "a line not of one board: " << line;
    }
    return text;
}

std::vector<std::string> Devices(const std::vector<std::unique_ptr<sim::VirtualTarget>>& targets) {
    std::vector<std::string> devices;
    for (const auto& t : targets) devices.push_back(t->DevicePath());
    return devices;
}

std::vector<std::string> ConsoleArgs(const std::vector<std::string>& devices,
                                     std::vector<std::string> rest) {
    std::vector<std::string> argv = {test::CliPath()};
    for (const auto& d : devices) {
        argv.push_back("--port");
        argv.push_back(d);
    }
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

// Two boards written at once, then both consoles: each banner on whole lines
// led by its port, in the log as on the screen. A third board that failed
// has no console and makes the status 1. On a terminal the batch's status
// block is finished before the first console line: nothing moves the cursor
// after it.
TEST(CliConsoles, EachBoardsBannerOnWholeLinesWithItsPrefix) {
    struct Case {
        const char* name;
        bool terminal;
        bool thirdFails;
    } cases[] = {{.name = "pipe, all good", .terminal = false, .thirdFails = false},
                 {.name = "terminal, one failing", .terminal = true, .thirdFails = true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
        targets.push_back(std::make_unique<sim::VirtualTarget>(Program("A is up\r\nA ready\r\n")));
        targets.push_back(std::make_unique<sim::VirtualTarget>(Program("B is up\r\nB ready\r\n")));
        if (c.thirdFails) {
            sim::TargetBehaviour refusing = Program("never\r\n");
            refusing.writeReply = sim::ReplyMode::Wrong;
            targets.push_back(std::make_unique<sim::VirtualTarget>(refusing));
        }
        const auto devices = Devices(targets);
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(4));
        const std::string log = dir.File("consoles.log");
        ChildProcess cli({.argv = ConsoleArgs(devices, {"--monitor", "--monitor-log", log, file}),
                          .cwd = dir.Path(),
                          .terminal = c.terminal,
                          .separateErrors = !c.terminal});
        const auto end = cli.Wait(40s);
        EXPECT_TRUE(end.exited) << cli.Output();
        EXPECT_EQ(end.status, c.thirdFails ? 1 : 0) << cli.Output();

        const std::string logged = test::ReadFile(log);
        auto text = TextPerBoard(logged, devices);
        EXPECT_EQ(text[devices[0]], "A is up\r\nA ready\r\n") << logged;
        EXPECT_EQ(text[devices[1]], "B is up\r\nB ready\r\n") << logged;
        EXPECT_EQ(text.size(), 2u) << "a board that failed has no console: " << logged;

        // The screen shows the log's lines, after the batch.
        const std::string firstLine = logged.substr(0, logged.find('\n') + 1);
        const auto consoleStart = cli.Output().find(firstLine);
        ASSERT_NE(consoleStart, std::string::npos) << cli.Output();
        const std::string shown = cli.Output().substr(consoleStart);
        EXPECT_NE(cli.Output().rfind("All OK", consoleStart), std::string::npos);
        if (c.terminal) {
            EXPECT_EQ(shown.find("\x1b["), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, logged);
        }
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(targets[i]->StrayByteCount(), 0u);
    }
}

// Two programs streaming at once: every line is one board's, and each
// board's lines, taken in order, are its banner and stream byte for byte.
TEST(CliConsoles, StreamsOfTwoBoardsMixByLinesNeverWithinALine) {
    constexpr std::uint64_t kStream = 300000;
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    for (const char* banner : {"one\r\n", "two\r\n"}) {
        sim::TargetBehaviour b = Program(banner);
        b.program->streamBytes = kStream;
        targets.push_back(std::make_unique<sim::VirtualTarget>(b));
    }
    const auto devices = Devices(targets);
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    const std::string log = dir.File("consoles.log");
    ChildProcess cli({.argv = ConsoleArgs(devices, {"--monitor", "--monitor-log", log, file}),
                      .cwd = dir.Path(),
                      .separateErrors = true});
    const auto end = cli.Wait(60s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output().substr(0, 2000);
    std::string stream;
    for (std::uint64_t i = 0; i < kStream; ++i) stream += static_cast<char>(sim::StreamByte(i));
    // The stream stops within a line; the console's end shows it as a line.
    ASSERT_NE(stream.back(), '\n');
    stream += '\n';
    const std::string logged = test::ReadFile(log);
    auto text = TextPerBoard(logged, devices);
    for (const auto& [device, banner] : {std::pair{devices[0], "one\r\n"}, {devices[1], "two\r\n"}})
        EXPECT_TRUE(text[device] == banner + stream)
            << device << " differs: " << text[device].size() << " bytes, not "
            << std::strlen(banner) + stream.size();
    EXPECT_TRUE(cli.Output().ends_with(logged)) << "the screen shows what the log holds";
}

// Keys on a terminal go to every board; Ctrl-T f writes every board again
// and both consoles come back; Ctrl-T q ends them all with 0.
TEST(CliConsoles, TypedKeysGoToEveryBoardAndCtrlTfWritesEveryBoard) {
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    targets.push_back(std::make_unique<sim::VirtualTarget>(Program("A up\r\n", true)));
    targets.push_back(std::make_unique<sim::VirtualTarget>(Program("B up\r\n", true)));
    const auto devices = Devices(targets);
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(4));
    ChildProcess cli({.argv = ConsoleArgs(devices, {"--monitor", file}),
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .inputTerminal = true});
    for (const auto& d : devices) ASSERT_TRUE(cli.WaitForOutput(d + ": ", 40s)) << cli.Output();
    ASSERT_TRUE(cli.WaitForOutput("B up\r\n", 10s)) << cli.Output();
    ASSERT_TRUE(cli.WaitForOutput("A up\r\n", 10s)) << cli.Output();
    cli.Type("hi\r");
    for (const auto& t : targets)
        EXPECT_TRUE(WaitUntil([&] { return t->ProgramInput() == "hi\r"; }, 10s))
            << t->ProgramInput();
    // Each program's echo comes back on a line of its own board.
    for (const auto& d : devices)
        EXPECT_TRUE(cli.WaitForOutput(d + ": hi\r\n", 10s)) << cli.Output();

    cli.Type(
        "\x14"
        "f");
    for (const auto& t : targets) {
        ASSERT_TRUE(WaitUntil([&] { return t->EndCount() == 2; }, 40s));
        ASSERT_TRUE(WaitUntil([&] { return t->ProgramsPlayed() == 2; }, 10s));
    }
    std::this_thread::sleep_for(100ms);
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    for (const auto& d : devices) {
        std::size_t banners = 0;
        const std::string banner = d + ": " + (d == devices[0] ? "A up\r\n" : "B up\r\n");
        for (auto at = cli.Output().find(banner); at != std::string::npos;
             at = cli.Output().find(banner, at + 1))
            ++banners;
        EXPECT_EQ(banners, 2u) << cli.Output();
    }
    for (const auto& t : targets) EXPECT_EQ(t->StrayByteCount(), 0u);
}

const std::string kCtrlT = "\x14";

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// --hex shows a short reply while the console runs, well within a tenth of
// a second (the bound here is generous), and the next bytes start a row of
// their own at their own offset.
TEST(CliConsole, HexShowsAShortReplyAtOnce) {
    sim::VirtualTarget target(Program("up\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    ChildProcess cli(
        {.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor", "--hex", file},
         .cwd = dir.Path(),
         .separateErrors = true,
         .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("|up..|\n", 30s)) << cli.Output();
    const auto sent = std::chrono::steady_clock::now();
    target.SendRaw({0x06, 0x15});
    ASSERT_TRUE(cli.WaitForOutput("|..|\n", 5s)) << cli.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    const std::string& shown = cli.Output();
    EXPECT_EQ(shown.substr(shown.rfind("00000004")),
              "00000004  06 15                                             |..|\n");
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
}

// A board whose reset hangs on an inverted DTR: the console keeps DTR on,
// as the reset after the end command left it; Ctrl-T r gives that reset
// again, not an RTS pulse; and the end says the lines again as it left
// them. Seen through the program's own calls under strace.
TEST(CliConsole, LinesStayAsTheResetAfterTheEndLeftThem) {
    sim::VirtualTarget target(Program("up\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    const std::string log = dir.File("strace.log");
    std::vector<std::string> argv = test::UnderStrace(log);
    argv.insert(argv.end(), {test::CliPath(), "--port", target.DevicePath(), "--reset",
                             "D0,W250,D1", "--reset-after", "D0,W100,D1", "--monitor", file});
    ChildProcess cli(
        {.argv = argv, .cwd = dir.Path(), .separateErrors = true, .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("up\r\n", 30s)) << cli.Output();
    // Open (both off), the first reset, the second; nothing since.
    std::vector<std::string> lines = {"DTR-", "RTS-", "DTR-", "DTR+", "DTR-", "DTR+"};
    EXPECT_TRUE(WaitUntil([&] { return test::LineChanges(log).size() >= lines.size(); }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(test::LineChanges(log), lines) << test::ReadFile(log);

    cli.Type("\x14r");
    lines.insert(lines.end(), {"DTR-", "DTR+"});
    EXPECT_TRUE(WaitUntil([&] { return test::LineChanges(log).size() >= lines.size(); }, 10s));
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    lines.insert(lines.end(), {"DTR+", "RTS-"});
    EXPECT_EQ(test::LineChanges(log), lines) << test::ReadFile(log);
    EXPECT_NE(cli.Errors().find("--- reset: DTR off, 100 ms, DTR on ---\n"), std::string::npos)
        << cli.Errors();
}

// A device that goes away: the line the program left open is ended, so
// the message is a line of its own on the screen stdout and stderr share,
// and the status is 1. With several boards the board's last words come
// first, then the message.
TEST(CliConsole, DeviceGoneIsToldOnALineOfItsOwn) {
    {
        SCOPED_TRACE("one board");
        sim::VirtualTarget target(Program("boot> "));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(3));
        ChildProcess cli(
            {.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor", file},
             .cwd = dir.Path(),
             .terminal = true,
             .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput("boot> ", 30s)) << cli.Output();
        target.Vanish();
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited && end.status == 1) << cli.Output();
        EXPECT_NE(cli.Output().find("boot> \ntervolt-cli: " + target.DevicePath() +
                                    ": the device went away\n"),
                  std::string::npos)
            << cli.Output();
    }
    {
        SCOPED_TRACE("two boards");
        std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
        targets.push_back(std::make_unique<sim::VirtualTarget>(Program("A> ")));
        targets.push_back(std::make_unique<sim::VirtualTarget>(Program("B up\r\n")));
        const auto devices = Devices(targets);
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(3));
        ChildProcess cli({.argv = ConsoleArgs(devices, {"--monitor", file}),
                          .cwd = dir.Path(),
                          .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput(devices[1] + ": B up\r\n", 40s)) << cli.Output();
        ASSERT_TRUE(WaitUntil([&] { return targets[0]->ProgramsPlayed() == 1; }, 10s));
        std::this_thread::sleep_for(100ms);
        targets[0]->Vanish();
        const std::string told =
            devices[0] + ": A> \ntervolt-cli: " + devices[0] + ": the device went away\n";
        EXPECT_TRUE(cli.WaitForOutput(told, 10s)) << cli.Output();
        cli.Type("\x14q");
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited && end.status == 1) << cli.Output();
    }
}

// Ctrl-T f refused before the line is touched says why, and the console
// goes on: with no file (--monitor-only), and with a file the check
// refuses (damaged since the download). Nothing reaches the target, and
// ending the console then is 0.
TEST(CliConsole, RefusedWriteAgainKeepsTheConsole) {
    struct Case {
        const char* name;
        bool download;
        const char* says;
    } cases[] = {
        {.name = "--monitor-only without a file",
         .download = false,
         .says = "tervolt-cli: Ctrl-T f: no HEXFILE given, and tervolt.ini names none (File=)\n"},
        {.name = "a file the check refuses",
         .download = true,
         .says = "Wrong checksum in line number 1 !\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target(Program("up\r\n"));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(3));
        std::vector<std::string> argv = {test::CliPath(), "--port", target.DevicePath()};
        if (c.download)
            argv.insert(argv.end(), {"--monitor", file});
        else
            argv.push_back("--monitor-only");
        ChildProcess cli({.argv = argv, .cwd = dir.Path(), .inputTerminal = true});
        if (c.download) {
            ASSERT_TRUE(cli.WaitForOutput("up\r\n", 30s)) << cli.Output();
        }
        target.SendRaw(Bytes("ready\r\n"));
        ASSERT_TRUE(cli.WaitForOutput("ready\r\n", 10s)) << cli.Output();
        dir.Write("app.hex", ":0400000001020304F3\r\n:00000001FF\r\n");
        const unsigned commands = static_cast<unsigned>(target.Commands().size());

        cli.Type(kCtrlT + "f");
        ASSERT_TRUE(cli.WaitForOutput(c.says, 10s)) << cli.Output();
        ASSERT_TRUE(cli.WaitForOutput("--- nothing written; console on ", 10s)) << cli.Output();
        target.SendRaw(Bytes("still here\r\n"));
        EXPECT_TRUE(cli.WaitForOutput("still here\r\n", 10s)) << cli.Output();
        cli.Type("\x14q");
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
        EXPECT_EQ(target.Commands().size(), commands);
        EXPECT_EQ(target.StrayByteCount(), 0u);
    }
}

// The same for several boards' consoles: a refused Ctrl-T f is told once,
// every console goes on, and ending them then is 0.
TEST(CliConsoles, RefusedWriteAgainKeepsEveryConsole) {
    std::vector<std::unique_ptr<sim::VirtualTarget>> targets;
    targets.push_back(std::make_unique<sim::VirtualTarget>());
    targets.push_back(std::make_unique<sim::VirtualTarget>());
    const auto devices = Devices(targets);
    TempDir dir;
    ChildProcess cli({.argv = ConsoleArgs(devices, {"--monitor-only"}),
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    for (std::size_t i = 0; i < 2; ++i) {
        targets[i]->SendRaw(Bytes("ready\r\n"));
        ASSERT_TRUE(cli.WaitForOutput(devices[i] + ": ready\r\n", 20s)) << cli.Output();
    }
    cli.Type(kCtrlT + "f");
    ASSERT_TRUE(cli.WaitForOutput("tervolt-cli: Ctrl-T f: no HEXFILE given", 10s)) << cli.Output();
    for (std::size_t i = 0; i < 2; ++i) {
        targets[i]->SendRaw(Bytes("still here\r\n"));
        EXPECT_TRUE(cli.WaitForOutput(devices[i] + ": still here\r\n", 10s)) << cli.Output();
    }
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    for (const auto& t : targets) EXPECT_TRUE(t->Commands().empty());
}

// Input that ends after a quiet spell longer than the grace still gets
// its second: the program's answer to the last bytes, 300 ms later, is
// shown before the console ends.
TEST(CliConsole, InputThatEndsAfterAQuietSpellStillGetsTheGrace) {
    sim::VirtualTarget target(Program("up\r\n"));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor", file},
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .inputPipe = true});
    ASSERT_TRUE(cli.WaitForOutput("up\r\n", 30s)) << cli.Output();
    std::this_thread::sleep_for(1500ms);
    cli.Type("hi");
    cli.EndInput();
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput() == "hi"; }, 10s));
    std::this_thread::sleep_for(300ms);
    target.SendRaw(Bytes("answer\r\n"));
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    EXPECT_TRUE(cli.Output().ends_with("up\r\nanswer\r\n")) << cli.Output();
}

// A console log that cannot be written is told and makes the status 1,
// even when the program's last line has no line end, so its bytes wait in
// the buffer until the end. The file may not grow: a file-size limit of 0,
// with the signal it would send ignored.
TEST(CliConsole, ALogThatCannotBeWrittenIsToldEvenWithoutALineEnd) {
    sim::VirtualTarget target(Program("boot> "));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(3));
    const std::string log = dir.File("console.log");
    ChildProcess cli(
        {.argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", test::CliPath(),
                  "--port", target.DevicePath(), "--monitor", "--monitor-log", log, file},
         .cwd = dir.Path(),
         .separateErrors = true});
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited && end.status == 1) << cli.Output() << cli.Errors();
    // The message ended the open line on the screen.
    EXPECT_TRUE(cli.Output().ends_with("All OK !\nboot> \n")) << cli.Output();
    EXPECT_NE(cli.Errors().find("tervolt-cli: cannot write the console log " + log +
                                ": File too large\n"),
              std::string::npos)
        << cli.Errors();
}

// A port that refuses what the console asks of it, as no pseudo-terminal
// does: a speed change, or all of a write.
class RefusingPort : public serial::SerialPort {
public:
    RefusingPort(bool refuseSpeed, bool shortWrites)
        : refuseSpeed_(refuseSpeed), shortWrites_(shortWrites) {}
    bool Open(const std::string& device) override { return inner_->Open(device); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool ReadParameters() override { return inner_->ReadParameters(); }
    bool WriteParameters(std::uint32_t baud) override { return inner_->WriteParameters(baud); }
    bool SetBaud(std::uint32_t baud) override { return !refuseSpeed_ && inner_->SetBaud(baud); }
    bool SetTimeouts(const serial::CommTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool GetTimeouts(serial::CommTimeouts& t) const override { return inner_->GetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    void SetDtr(bool on) override { inner_->SetDtr(on); }
    void SetRts(bool on) override { inner_->SetRts(on); }
    std::size_t Write(const std::uint8_t* data, std::size_t n) override {
        return inner_->Write(data, shortWrites_ && n > 0 ? n - 1 : n);
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
        return inner_->Read(buffer, n);
    }
    bool Vanished() const override { return inner_->Vanished(); }
    int LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<serial::SerialPort> inner_ = serial::MakePosixSerialPort();
    bool refuseSpeed_;
    bool shortWrites_;
};

// What the port refuses is told: a speed (--monitor=9600) ends the console
// with 1 before it starts; typed bytes that do not all go out are said,
// and the console goes on.
TEST(CliConsole, WhatThePortRefusesIsTold) {
    struct Case {
        const char* name;
        bool refuseSpeed;
        bool shortWrites;
        int status;
        const char* says;
    } cases[] = {
        {.name = "a speed the port refuses",
         .refuseSpeed = true,
         .shortWrites = false,
         .status = 1,
         .says = ": cannot switch to 9600 Bd\n"},
        {.name = "typed bytes that do not all go out",
         .refuseSpeed = false,
         .shortWrites = true,
         .status = 0,
         .says = ": not all typed bytes went out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        auto port = std::make_unique<RefusingPort>(c.refuseSpeed, c.shortWrites);
        ASSERT_TRUE(port->Open(target.DevicePath()));
        // Short read limits already: a console that went on regardless
        // would end with its input, not wait in a read.
        ASSERT_TRUE(port->ReadParameters() && port->WriteParameters(19200) &&
                    port->SetTimeouts({1, 0, 20, 0, 0}));
        int typed[2];
        ASSERT_EQ(::pipe(typed), 0);
        ASSERT_EQ(::write(typed[1], "abc", 3), 3);
        ::close(typed[1]);
        cli::ConsoleJob job;
        job.port = std::move(port);
        job.device = target.DevicePath();
        job.baud = 9600;
        std::ostringstream out, err;
        const int status = cli::RunConsole(std::move(job), out, err, typed[0]);
        ::close(typed[0]);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(err.str().find("tervolt-cli: " + target.DevicePath() + c.says), std::string::npos)
            << err.str();
    }
}

// The console's own choices and keys end to end, on one board: what
// --imap turns is what is shown, while the log holds the bytes as they came;
// Ctrl-T t puts the time at each line start on the screen and in the log;
// Ctrl-T s sends a file's lines as they are, and the program's echo of them
// comes back.
TEST(CliConsole, MapsTimeStampsAndASentFileEndToEnd) {
    const std::regex stamped(R"(\d\d:\d\d:\d\d\.\d\d\d late\r\n)");
    {
        SCOPED_TRACE("--imap crlf, then Ctrl-T t");
        sim::VirtualTarget target(Program("one\rtwo\r\n"));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(1));
        ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--imap", "crlf",
                                   "--monitor-log", dir.File("c.log"), "--monitor", file},
                          .cwd = dir.Path(),
                          .separateErrors = true,
                          .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput("one\ntwo\n\n", 30s)) << cli.Output();
        cli.Type("\x14t");
        // The console has turned them on once it says so.
        ASSERT_TRUE(WaitUntil(
            [&] {
                cli.WaitForOutput("\x01", 50ms);  // reads stderr meanwhile
                return cli.Errors().find("time stamps on") != std::string::npos;
            },
            10s))
            << cli.Errors();
        target.SendRaw(Bytes("late\r\n"));
        // CR LF shows as two line ends, CR turned into LF.
        ASSERT_TRUE(cli.WaitForOutput(" late\n", 10s)) << cli.Output();
        cli.Type("\x14q");
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
        EXPECT_TRUE(std::regex_search(cli.Output(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d late\n)")))
            << cli.Output();
        const std::string log = test::ReadFile(dir.File("c.log"));
        EXPECT_TRUE(log.starts_with("one\rtwo\r\n")) << log;
        EXPECT_TRUE(std::regex_search(log, stamped)) << log;
        EXPECT_EQ(log.find('\n', log.find("late")), log.find("late") + 5) << log;
    }
    {
        SCOPED_TRACE("Ctrl-T s");
        sim::VirtualTarget target(Program("ready\r\n", true));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(1));
        const std::string sent = dir.Write("lines.txt", "set 1\nset 2\r\nrun");
        ChildProcess cli(
            {.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor", file},
             .cwd = dir.Path(),
             .separateErrors = true,
             .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput("ready\r\n", 30s)) << cli.Output();
        cli.Type("\x14s" + sent + "\r");
        ASSERT_TRUE(cli.WaitForOutput("set 1\nset 2\r\nrun", 20s)) << cli.Output();
        EXPECT_EQ(target.ProgramInput(), "set 1\nset 2\r\nrun");
        cli.Type("\x14q");
        const auto end = cli.Wait(20s);
        EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
        EXPECT_NE(cli.Errors().find("--- sent " + sent + ": 3 lines ---"), std::string::npos)
            << cli.Errors();
    }
}

}  // namespace
}  // namespace tervolt
