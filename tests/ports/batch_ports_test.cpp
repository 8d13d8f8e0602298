// SPDX-License-Identifier: GPL-2.0-or-later
// --port all in a device test bed: every USB and ACM adapter found becomes a
// board of its own, the on-board UARTs never; with none it is a usage error.

#include <gtest/gtest.h>

#include "tests/cli/child_process.h"
#include "tests/support/test_bed.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using test::TempDir;
using test::TestBed;

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

test::RunResult Cli(const TempDir& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), test::CliPath());
    return test::RunToEnd({args, cwd.Path(), false}, std::chrono::seconds(30));
}

TEST(PortAll, EveryAdapterIsABoardOfItsOwn) {
    TestBed bed(1);  // a real ttyS0 too, which is no adapter
    bed.Add(test::Ft232r("ttyUSB0"));
    bed.Add(test::CdcAcm("ttyACM0"));
    sim::VirtualTarget usb, acm;
    bed.WireTo("ttyUSB0", usb.DevicePath());
    bed.WireTo("ttyACM0", acm.DevicePath());
    TempDir dir;
    const auto run = Cli(dir, {"--port", "all", "--no-eeprom", kExample});

    EXPECT_EQ(run.end.status, 0) << run.output;
    for (const char* device : {"/dev/ttyUSB0", "/dev/ttyACM0"}) {
        EXPECT_NE(run.output.find(std::string(device) + ": All OK !\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(std::string("\n").append(device).append("  All OK !")), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(run.output.find("/dev/ttyS0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2 of 2 boards OK\n"), std::string::npos) << run.output;
    for (const sim::VirtualTarget* target : {&usb, &acm}) {
        EXPECT_EQ(target->WritePackets().size(), 5u);
        EXPECT_EQ(target->EndCount(), 1u);
    }
}

TEST(PortAll, NoAdapterIsAUsageError) {
    TestBed bed(1);
    TempDir dir;
    const auto run = Cli(dir, {"--port", "all", kExample});
    EXPECT_EQ(run.end.status, 2) << run.output;
    EXPECT_NE(run.output.find("tervolt-cli: --port all: no USB or ACM serial adapter was found\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Reset"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tervolt
