// SPDX-License-Identifier: GPL-2.0-or-later
// The console after the download, tervolt-cli as a program against the
// virtual target playing the written program.
#include <gtest/gtest.h>

#include <fstream>

#include <signal.h>

#include <functional>
#include <optional>
#include <thread>

#include "engine/hex_record.h"
#include "tools/hex_image.h"
#include "tests/cli/child_process.h"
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
        text += HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

TargetBehaviour Program(const std::string& banner, bool echo = false) {
    TargetBehaviour b;
    b.program = ProgramBehaviour{.banner = banner, .echo = echo};
    return b;
}

// The last DTR change of a traced run: true for on.
std::optional<bool> LastDtr(const std::string& straceLog) {
    std::ifstream in(straceLog);
    std::optional<bool> last;
    for (std::string line; std::getline(in, line);) {
        if (line.find("TIOCM_DTR") == std::string::npos)
            continue;
        if (line.find("TIOCMBIS") != std::string::npos)
            last = true;
        else if (line.find("TIOCMBIC") != std::string::npos)
            last = false;
    }
    return last;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The banner comes 1 ms after the second reset: the port is never closed
// and reopened, so it is all there, right after "All OK !", and the
// console's own line change leaves nothing stray on the line. Input that
// ends (no terminal) ends the console with 0 once the line is quiet.
TEST(CliConsole, BannerFollowsTheDownloadWithNothingLost) {
    const std::string banner = "app 1.0 ready\r\nline two\x1b[2J\r\n";
    VirtualTarget target(Program(banner));
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(5));
    const std::string log = dir.File("console.log");
    ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--monitor",
                               "--monitor-log", log, file},
                      .cwd = dir.Path(),
                      .separateErrors = true});
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    const std::string shown = "app 1.0 ready\r\nline two\\x1B[2J\r\n";
    const auto allOk = cli.Output().find("All OK !\n");
    ASSERT_NE(allOk, std::string::npos) << cli.Output();
    EXPECT_EQ(cli.Output().substr(allOk + 9), shown);
    EXPECT_EQ(test::ReadFile(log), shown);
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_EQ(target.StrayByteCount(), 0u);
}

// Keys on a terminal: typed bytes go to the program (Enter as --eol says,
// shown locally with --echo), Ctrl-T f writes the whole file again on the
// same port and comes back, and both ways out end with 0 and DTR off.
TEST(CliConsole, KeysOnATerminal) {
    struct Case {
        const char* name;
        const char* end;
    } cases[] = {{.name = "Ctrl-T q", .end = "\x14q"}, {.name = "Ctrl-C", .end = "\x03"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTarget target(Program("hello\r\n", true));
        TempDir dir;
        const std::string file = dir.Write("app.hex", ProgramFile(4));
        const std::string log = dir.File("strace.log");
        std::vector<std::string> argv = test::UnderStrace(log);
        argv.insert(argv.end(), {test::CliPath(), "--port", target.DevicePath(), "--monitor",
                                 "--echo", "--eol", "crlf", file});
        ChildProcess cli({.argv = argv,
                          .cwd = dir.Path(),
                          .separateErrors = true,
                          .inputTerminal = true});
        ASSERT_TRUE(cli.WaitForOutput("hello\r\n", 30s)) << cli.Output();
        cli.Type("ab\r");
        ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput() == "ab\r\n"; }, 10s))
            << target.ProgramInput();
        // Local echo, then the program's.
        ASSERT_TRUE(cli.WaitForOutput("ab\r\nab\r\n", 10s)) << cli.Output();

        cli.Type("\x14" "f");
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
    VirtualTarget target(Program("up\r\n"));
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

    TargetBehaviour deaf = Program("never\r\n");
    deaf.ignoreProbes = 1000000;
    VirtualTarget silent(deaf);
    ChildProcess cancelled({.argv = {test::CliPath(), "--port", silent.DevicePath(), "--monitor",
                                     "--search-timeout", "0", file},
                            .cwd = dir.Path(),
                            .separateErrors = true});
    ASSERT_TRUE(WaitUntil([&] { return silent.ProbeCount() >= 2; }, 20s));
    cancelled.Signal(SIGINT);
    end = cancelled.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 130) << cancelled.Output();
}

}  // namespace
}  // namespace tervolt
