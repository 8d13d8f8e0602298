// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli --wait in a device test bed: adapters plugged in while it
// runs are written as they come, each once and by its slot; one pulled out
// during its run fails alone; Ctrl-C ends with the summary.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "engine/hex_record.h"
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

// Builds a hex file of any length: record r holds 16 bytes of value r at address r * 16, and an
// end record closes the file. For 60 records that is 960 bytes, the last record starting at 944.
// The address is cut to 16 bits, so more than 4096 records would start again at 0.
std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r)
        text += HexRecord(static_cast<std::uint16_t>(r * 16), 0x00,
                          std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(r))) +
                "\r\n";
    return text + ":00000001FF\r\n";
}

// Starts the program waiting for adapters, with its log and its settings both in dir. Settings
// must therefore be written before this call, and dir must outlive the child.
ChildProcess Jig(const TempDir& dir, const std::string& file) {
    return ChildProcess({{test::CliPath(), "--wait", "--log", dir.File("r.jsonl"), "--no-eeprom",
                          file},
                         dir.Path(), false});
}

// Each board is waited for before the next is plugged, so the log's order is known: record[0] is
// slot 1 and record[1] the named slot.
TEST(JigWait, AdaptersPluggedOneAfterAnotherAreEachWrittenOnceBySlot) {
    TestBed bed(1);  // a real ttyS0, which is no adapter
    TempDir dir;
    dir.Write("tervolt.ini", "[Slots]\n2=left socket\n");
    ChildProcess cli = Jig(dir, kExample);
    // Nothing may be plugged before this text appears: an adapter that is already there when the
    // wait begins is left alone, and its board would not be written.
    ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();

    VirtualTarget usb, acm;
    // Pins the place on the bus where the next adapter will appear; the board plugged there is the
    // one expected as slot 1.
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
    // Counts on the targets themselves that each board was written once: a second run would leave
    // more than 5 packets and a second end.
    for (const VirtualTarget* target : {&usb, &acm}) {
        EXPECT_EQ(target->WritePackets().size(), 5u);
        EXPECT_EQ(target->EndCount(), 1u);
    }
    const auto record = Lines(dir.File("r.jsonl"));
    ASSERT_EQ(record.size(), 2u);
    EXPECT_NE(record[0].find(R"("slot":"1","device":"/dev/ttyUSB0","serial":"A50285BI",)"
                             R"("usb":"0403:6001")"),
              std::string::npos)
        << record[0];
    EXPECT_NE(record[1].find(R"("slot":"left socket","device":"/dev/ttyACM0")"),
              std::string::npos)
        << record[1];
}

// Both boards are in work at the same time when one of them goes. Its run must end with a reason
// of its own, while the other must finish as if nothing had happened.
TEST(JigWait, OnePulledOutDuringItsRunFailsAloneAndTheOthersCarryOn) {
    TestBed bed;
    TempDir dir;
    // 60 records, together with the slow replies below, keep a run going long enough to be
    // interrupted in the middle.
    const std::string file = dir.Write("big.hex", ProgramFile(60));
    ChildProcess cli = Jig(dir, file);
    ASSERT_TRUE(cli.WaitForOutput("Ctrl-C ends\n", kPatience)) << cli.Output();

    TargetBehaviour slow;
    slow.replyDelay = 50ms;
    VirtualTarget pulled(slow), kept(slow);
    const std::string pulledPath = bed.Plug(test::Ft232r("ttyUSB0"), pulled.DevicePath());
    bed.Plug(test::Ch340("ttyUSB1"), kept.DevicePath());
    // Pulling waits until the target has recorded at least 4 entries, so the run is certainly
    // under way and the failure is not one of opening the port.
    ASSERT_TRUE(pulled.WaitFor([](const auto& r) { return r.size() >= 4; }, kPatience));
    // The device leaves the bed first and the target's end of the line goes next, so the program
    // loses both the node and the connection in the middle of its run.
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
    // The two runs overlap, so either may reach the log first. The failed one is picked by its
    // slot and not by its position.
    const std::string& failed = record[0].find(R"("slot":"1")") != std::string::npos ? record[0]
                                                                                     : record[1];
    // The pattern stops inside the reason string, so further text after "device went away" is
    // accepted.
    EXPECT_NE(failed.find(R"("status":1,"reason":"/dev/ttyUSB0: device went away)"),
              std::string::npos)
        << failed;
}

// The adapter is added before the program starts, unlike those in the tests above, so it counts as
// left alone. It is started directly because Jig has no place for the --format option.
TEST(JigWait, CtrlCWithNoBoardEndsWithAnEmptySummary) {
    TestBed bed;
    bed.Add(test::Ft232r("ttyUSB0"));  // there before: left alone
    TempDir dir;
    ChildProcess cli({{test::CliPath(), "--wait", "--format", "jsonl", kExample}, dir.Path(),
                      false});
    ASSERT_TRUE(cli.WaitForOutput(R"("event":"waiting","left_alone":1})", kPatience))
        << cli.Output();
    cli.Signal(SIGINT);
    const auto end = cli.Wait(kPatience);
    // No board at all is not a failure: the status is 0, whereas one failed board gives 1 in the
    // test above.
    EXPECT_EQ(end.status, 0) << cli.Output();
    EXPECT_NE(cli.Output().find(R"({"v":1,"event":"summary","boards":0,)"), std::string::npos)
        << cli.Output();
    // No reset was announced, so the adapter that was there before was not touched.
    EXPECT_EQ(cli.Output().find("Reset"), std::string::npos) << cli.Output();
}

}  // namespace
}  // namespace tervolt
