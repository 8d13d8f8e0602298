// SPDX-License-Identifier: GPL-2.0-or-later
// The jig in a device test bed. With --wait, adapters plugged in while it
// runs are written as they come, each once and by its slot; one pulled out
// during its run fails alone; a file spoiled meanwhile is refused once per
// board; Ctrl-C ends with the summary. Named or waited for, a board is
// known by its slot whichever name led to it, and the system's console is
// never one.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tests/support/test_bed.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ChildProcess;
using test::TempDir;
using test::TestBed;

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

// Generous: two busy cores run several beds and boards at once.
constexpr auto kPatience = 60s;

// A file that cannot be opened gives an empty list, not an error, so a log that was not written
// shows up as a wrong record count in the tests.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r)
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00,
                               std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(r))) +
                "\r\n";
    return text + ":00000001FF\r\n";
}

ChildProcess Jig(const TempDir& dir, const std::string& file, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{test::CliPath(),     "--wait",      "--log",
                                  dir.File("r.jsonl"), "--no-eeprom", file};
    argv.insert(argv.end(), more.begin(), more.end());
    return ChildProcess({argv, dir.Path(), false});
}

std::vector<json> Record(const TempDir& dir) {
    std::vector<json> lines;
    for (const auto& line : Lines(dir.File("r.jsonl"))) lines.push_back(json::parse(line));
    return lines;
}

TEST(JigWait, AdaptersPluggedOneAfterAnotherAreEachWrittenOnceBySlot) {
    TestBed bed(1);  // a real ttyS0, which is no adapter
    TempDir dir;
    dir.Write("tervolt.ini", "[Slots]\n2=left socket\n");
    ChildProcess cli = Jig(dir, kExample);
    ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();

    sim::VirtualTarget usb, acm;
    EXPECT_EQ(bed.NextIdPath(), "pci-0000:00:14.0-usb-0:1:1.0");
    bed.Plug(test::Ft232r("ttyUSB0"), usb.DevicePath());
    ASSERT_TRUE(cli.WaitForOutput("1: All OK !\n", kPatience)) << cli.Output();
    bed.Plug(test::CdcAcm("ttyACM0"), acm.DevicePath());
    ASSERT_TRUE(cli.WaitForOutput("left socket: All OK !\n", kPatience)) << cli.Output();

    cli.Signal(SIGINT);
    const auto end = cli.Wait(kPatience);
    EXPECT_EQ(end.status, 0) << cli.Output();
    EXPECT_NE(cli.Output().find("2 of 2 boards OK\n"), std::string::npos) << cli.Output();
    EXPECT_NE(cli.Output().find("\nleft socket  All OK !"), std::string::npos) << cli.Output();
    EXPECT_EQ(cli.Output().find("ttyS0"), std::string::npos) << cli.Output();
    for (const sim::VirtualTarget* target : {&usb, &acm}) {
        EXPECT_EQ(target->WritePackets().size(), 5u);
        EXPECT_EQ(target->EndCount(), 1u);
    }
    const auto record = Lines(dir.File("r.jsonl"));
    ASSERT_EQ(record.size(), 2u);
    EXPECT_NE(record[0].find(R"("slot":"1","device":"/dev/ttyUSB0","serial":"A50285BI",)"
                             R"("usb":"0403:6001")"),
              std::string::npos)
        << record[0];
    EXPECT_NE(record[1].find(R"("slot":"left socket","device":"/dev/ttyACM0")"), std::string::npos)
        << record[1];
}

TEST(JigWait, OnePulledOutDuringItsRunFailsAloneAndTheOthersCarryOn) {
    TestBed bed;
    TempDir dir;
    const std::string file = dir.Write("big.hex", ProgramFile(60));
    ChildProcess cli = Jig(dir, file);
    ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();

    sim::TargetBehaviour slow;
    slow.replyDelay = 50ms;
    sim::VirtualTarget pulled(slow), kept(slow);
    const std::string pulledPath = bed.Plug(test::Ft232r("ttyUSB0"), pulled.DevicePath());
    bed.Plug(test::Ch340("ttyUSB1"), kept.DevicePath());
    ASSERT_TRUE(pulled.WaitFor([](const auto& r) { return r.size() >= 4; }, kPatience));
    bed.Remove(pulledPath);
    pulled.Vanish();
    ASSERT_TRUE(cli.WaitForOutput("2: All OK !\n", kPatience)) << cli.Output();

    cli.Signal(SIGINT);
    const auto end = cli.Wait(kPatience);
    EXPECT_EQ(end.status, 1) << cli.Output();
    EXPECT_NE(cli.Output().find("1 of 2 boards OK; failed: 1\n"), std::string::npos)
        << cli.Output();
    EXPECT_NE(cli.Output().find("tervolt-cli: 1: /dev/ttyUSB0: device went away"),
              std::string::npos)
        << cli.Output();
    EXPECT_EQ(kept.EndCount(), 1u);
    const auto record = Lines(dir.File("r.jsonl"));
    ASSERT_EQ(record.size(), 2u);
    const std::string& failed =
        record[0].find(R"("slot":"1")") != std::string::npos ? record[0] : record[1];
    EXPECT_NE(failed.find(R"("status":1,"reason":"/dev/ttyUSB0: device went away)"),
              std::string::npos)
        << failed;
}

TEST(JigWait, CtrlCWithNoBoardEndsWithAnEmptySummary) {
    TestBed bed;
    bed.Add(test::Ft232r("ttyUSB0"));  // there before: left alone
    TempDir dir;
    ChildProcess cli(
        {{test::CliPath(), "--wait", "--format", "jsonl", kExample}, dir.Path(), false});
    ASSERT_TRUE(cli.WaitForOutput(R"("event":"waiting","left_alone":1})", kPatience))
        << cli.Output();
    cli.Signal(SIGINT);
    const auto end = cli.Wait(kPatience);
    EXPECT_EQ(end.status, 0) << cli.Output();
    EXPECT_NE(cli.Output().find(R"({"v":1,"event":"summary","boards":0,)"), std::string::npos)
        << cli.Output();
    EXPECT_EQ(cli.Output().find("Reset"), std::string::npos) << cli.Output();
}

// A file that stops passing the check after the wait began is refused for
// each board that comes, never tried again, and the port is never opened;
// once mended, the next board is written.
TEST(JigWait, AFileSpoiledBeforeTheBoardIsPluggedIsRefusedOnceNotRetried) {
    TestBed bed;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(5));
    ChildProcess cli = Jig(dir, file, {"--retries", "2"});
    ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();

    dir.Write("app.hex", ":0400000001020304F3\r\n:00000001FF\r\n");  // a wrong checksum
    sim::VirtualTarget refused, written;
    bed.Plug(test::Ft232r("ttyUSB0"), refused.DevicePath());
    ASSERT_TRUE(cli.WaitForOutput("tervolt-cli: 1: " + file + ": line 1: ", kPatience))
        << cli.Output();
    dir.Write("app.hex", ProgramFile(5));
    bed.Plug(test::Ch340("ttyUSB1"), written.DevicePath());
    ASSERT_TRUE(cli.WaitForOutput("2: All OK !\n", kPatience)) << cli.Output();

    cli.Signal(SIGINT);
    const auto end = cli.Wait(kPatience);
    EXPECT_EQ(end.status, 1) << cli.Output();
    EXPECT_TRUE(refused.Commands().empty());
    EXPECT_EQ(written.EndCount(), 1u);
    std::map<std::string, std::vector<json>> bySlot;
    for (const auto& line : Record(dir)) bySlot[line["slot"]].push_back(line);
    ASSERT_EQ(bySlot["1"].size(), 1u) << cli.Output();
    EXPECT_EQ(bySlot["1"][0]["status"], 2);
    EXPECT_EQ(bySlot["1"][0]["records"], 0);
    ASSERT_EQ(bySlot["2"].size(), 1u) << cli.Output();
    EXPECT_EQ(bySlot["2"][0]["status"], 0);
}

// The kernel's console on an adapter is no board, however the jig finds
// its boards: it is left alone as --port all leaves it.
TEST(JigConsole, TheSystemsConsoleIsNeverABoard) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool wait;
    } cases[] = {
        {.name = "--port all", .args = {"--port", "all"}, .wait = false},
        {.name = "--port all with a record",
         .args = {"--port", "all", "--log", "r.jsonl"},
         .wait = false},
        {.name = "--wait", .args = {"--wait", "--log", "r.jsonl"}, .wait = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBed bed;
        bed.SetConsole("tty0 ttyUSB1");
        TempDir dir;
        sim::VirtualTarget console, board;
        std::vector<std::string> argv{test::CliPath(), "--no-eeprom", kExample};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto plug = [&] {
            bed.Plug(test::Ch340("ttyUSB1"), console.DevicePath());
            bed.Plug(test::Ft232r("ttyUSB0"), board.DevicePath());
        };
        if (!c.wait)
            plug();
        ChildProcess cli({argv, dir.Path(), false});
        if (c.wait) {
            ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();
            plug();
            ASSERT_TRUE(cli.WaitForOutput("All OK !\n", kPatience)) << cli.Output();
            cli.Signal(SIGINT);
        }
        const auto end = cli.Wait(kPatience);
        EXPECT_EQ(end.status, 0) << cli.Output();
        EXPECT_NE(cli.Output().find("1 of 1 board OK\n"), std::string::npos) << cli.Output();
        EXPECT_EQ(cli.Output().find("ttyUSB1"), std::string::npos) << cli.Output();
        EXPECT_TRUE(console.Commands().empty());
        EXPECT_EQ(board.EndCount(), 1u);
    }
}

// A board is known by its slot whichever name led to it; udev may give a
// device no ID_PATH, only its by-path link, and its [Slots] entry by the
// whole physical path still names it.
TEST(JigSlots, ANamedPortIsKnownByItsSlotWhicheverNameLedThere) {
    TestBed bed;
    const std::string idPath = bed.NextIdPath();
    test::UsbAdapter adapter = test::Ft232r("ttyUSB0");
    adapter.idPathProperty = false;
    sim::VirtualTarget target;
    bed.Plug(adapter, target.DevicePath());
    TempDir dir;
    dir.Write("tervolt.ini", "[Slots]\n" + idPath + "=bench\n");
    for (const std::string& port : {std::string("/dev/ttyUSB0"), TestBed::ByIdName(adapter),
                                    TestBed::ByPathName(adapter, idPath)}) {
        SCOPED_TRACE(port);
        std::remove(dir.File("r.jsonl").c_str());
        const auto run = test::RunToEnd(
            {{test::CliPath(), "--port", port, "--log", dir.File("r.jsonl"), kExample},
             dir.Path(),
             false},
            kPatience);
        EXPECT_EQ(run.end.status, 0) << run.output;
        const auto record = Record(dir);
        ASSERT_EQ(record.size(), 1u) << run.output;
        EXPECT_EQ(record[0]["slot"], "bench");
        EXPECT_EQ(record[0]["device"], port);
        EXPECT_EQ(record[0]["serial"], "A50285BI");
        EXPECT_EQ(record[0]["usb"], "0403:6001");
    }
}

}  // namespace
}  // namespace tervolt
