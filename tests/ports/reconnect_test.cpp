// SPDX-License-Identifier: GPL-2.0-or-later
// The console with --reconnect in a device test bed: the adapter pulled out
// while the console runs is waited for, another adapter plugged in meanwhile
// is left alone, and the same adapter (its serial number) plugged in again
// under another node carries the console on, with the gap marked in one log.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/cli/child_process.h"
#include "tests/support/test_bed.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TempDir;
using test::TestBed;

constexpr auto kPatience = 30s;

std::string ProgramFile() {
    return sim::HexRecord(0x0000, 0x00, std::vector<std::uint8_t>(16, 0x3F)) +
           "\r\n:00000001FF\r\n";
}

sim::TargetBehaviour Program(const std::string& banner) {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = banner};
    return b;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ConsoleReconnect, TheSameAdapterPluggedInAgainCarriesTheConsoleOn) {
    TestBed bed;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile());
    sim::VirtualTarget first(Program("v1 up\r\n"));
    const std::string pulled = bed.Plug(test::Ft232r("ttyUSB0"), first.DevicePath());
    ChildProcess cli({.argv = {test::CliPath(), "--port", "/dev/ttyUSB0", "--reconnect",
                               "--monitor-log", dir.File("console.log"), "--monitor", file},
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("v1 up\r\n", kPatience)) << cli.Output();
    first.SendRaw(Bytes("half a li"));
    ASSERT_TRUE(cli.WaitForOutput("half a li", kPatience)) << cli.Output();

    bed.Remove(pulled);
    first.Vanish();
    ASSERT_TRUE(cli.WaitForOutput("--- the device went away; waiting for it ---\n", kPatience))
        << cli.Output();
    // Another adapter is not the one awaited.
    sim::VirtualTarget stranger;
    bed.Plug(test::Ch340("ttyUSB1"), stranger.DevicePath());
    stranger.SendRaw(Bytes("not me\r\n"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(cli.Output().find("--- back"), std::string::npos) << cli.Output();

    sim::VirtualTarget again;
    bed.Plug(test::Ft232r("ttyUSB2"), again.DevicePath());
    ASSERT_TRUE(cli.WaitForOutput("--- back on /dev/ttyUSB2 ---\n", kPatience)) << cli.Output();
    again.SendRaw(Bytes("v2 up\r\n"));
    ASSERT_TRUE(cli.WaitForOutput("v2 up\r\n", kPatience)) << cli.Output();
    cli.Type("k");
    // No program runs on the new target: what is typed reaches it as bytes
    // of no command.
    for (const auto until = std::chrono::steady_clock::now() + kPatience;
         again.StrayByteCount() == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(again.StrayByteCount(), 1u);

    cli.Type("\x14q");
    const auto end = cli.Wait(kPatience);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    EXPECT_EQ(cli.Output().find("not me"), std::string::npos) << cli.Output();
    EXPECT_EQ(test::ReadFile(dir.File("console.log")),
              "v1 up\r\nhalf a li\n--- the device went away; waiting for it ---\n"
              "--- back on /dev/ttyUSB2 ---\nv2 up\r\n");
}

TEST(ConsoleReconnect, WithoutItTheConsoleEndsWhenTheAdapterGoes) {
    TestBed bed;
    TempDir dir;
    sim::VirtualTarget target;
    const std::string pulled = bed.Plug(test::Ft232r("ttyUSB0"), target.DevicePath());
    ChildProcess cli({.argv = {test::CliPath(), "--port", "/dev/ttyUSB0", "--monitor-only"},
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("--- console on /dev/ttyUSB0", kPatience)) << cli.Output();
    bed.Remove(pulled);
    target.Vanish();
    const auto end = cli.Wait(kPatience);
    EXPECT_TRUE(end.exited && end.status == 1) << cli.Output();
    EXPECT_NE(cli.Output().find("tervolt-cli: /dev/ttyUSB0: the device went away\n"),
              std::string::npos)
        << cli.Output();
}

}  // namespace
}  // namespace tervolt
