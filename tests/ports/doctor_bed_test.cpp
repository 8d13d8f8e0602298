// SPDX-License-Identifier: GPL-2.0-or-later
// The doctor on adapters found in a device test bed: ModemManager's mark and
// the FTDI latency timer as udev and sysfs give them, a clean bed with no
// finding, and tervolt-cli --doctor as a user runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/doctor/doctor.h"
#include "cli/doctor/facts.h"
#include "tests/cli/child_process.h"
#include "tests/support/test_bed.h"

namespace tervolt {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestBed;

// A machine below a test root where ModemManager runs and the rule is in
// place: what is left to find comes from the bed's adapters.
struct Machine {
    TempDir dir;
    fs::path root{dir.Path()};
    Machine() {
        fs::create_directories(root / "proc/77/fd");
        std::ofstream(root / "proc/77/comm") << "ModemManager\n";
        fs::create_directories(root / "usr/lib/udev/rules.d");
        std::ofstream(root / "usr/lib/udev/rules.d/60-tervolt.rules") << "# rule\n";
    }
};

std::vector<cli::Finding> Findings(const Machine& machine) {
    const cli::Identity identity{.user = "alice", .primaryGid = 1000, .loginGroups = {}};
    return cli::Diagnose(cli::GatherFacts(machine.root, identity, ports::DiscoverSerialPorts()));
}

std::string Text(const std::vector<cli::Finding>& findings) {
    std::string text;
    for (const auto& f : findings) text += f.what + " | " + f.fix + "\n";
    return text;
}

TEST(DoctorBed, UnmarkedAdaptersAndSlowTimersAreFound) {
    TestBed bed;
    bed.Add(test::Ft232r("ttyUSB0"));  // 16 ms, not marked
    auto ch340 = test::Ch340("ttyUSB1");
    ch340.modemManagerIgnores = true;
    bed.Add(ch340);
    bed.Add(test::CdcAcm("ttyACM0"));  // not marked
    Machine machine;
    const auto findings = Findings(machine);
    ASSERT_EQ(findings.size(), 2u) << Text(findings);
    // The one that is marked is not named.
    const std::string probed = findings[0].what;
    EXPECT_NE(probed.find("ModemManager runs and is not told to ignore"), std::string::npos);
    EXPECT_NE(probed.find("/dev/ttyUSB0"), std::string::npos) << probed;
    EXPECT_NE(probed.find("/dev/ttyACM0"), std::string::npos) << probed;
    EXPECT_EQ(probed.find("/dev/ttyUSB1"), std::string::npos) << probed;
    EXPECT_NE(findings[1].what.find("the latency timer of /dev/ttyUSB0 is 16 ms"),
              std::string::npos)
        << findings[1].what;
}

TEST(DoctorBed, ACleanBedHasNoFinding) {
    TestBed bed(1);  // an on-board UART is no adapter: nothing to say of it
    auto ftdi = test::Ft232r("ttyUSB0");
    ftdi.latencyMs = 1;
    ftdi.modemManagerIgnores = true;
    auto acm = test::CdcAcm("ttyACM0");
    acm.modemManagerIgnores = true;
    bed.Add(ftdi);
    bed.Add(acm);
    Machine machine;
    const cli::Identity identity{.user = "alice", .primaryGid = 1000, .loginGroups = {}};
    const auto facts = cli::GatherFacts(machine.root, identity, ports::DiscoverSerialPorts());
    ASSERT_EQ(facts.adapters.size(), 2u);
    EXPECT_EQ(Text(cli::Diagnose(facts)), "");
}

// The program itself, on this machine's /proc and packages: only what the
// bed decides is checked.
TEST(DoctorBed, TheCommandListsTheAdaptersAndTheirFindings) {
    TestBed bed;
    bed.Add(test::Ft232r("ttyUSB0"));
    TempDir dir;
    const auto run = test::RunToEnd(
        {.argv = {test::CliPath(), "--doctor"}, .cwd = dir.Path(), .separateErrors = true},
        std::chrono::seconds(30));
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("Adapters:\n  /dev/ttyUSB0, FT232R USB UART, serial A50285BI\n", 0),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("- the latency timer of /dev/ttyUSB0 is 16 ms"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  Fix: the udev rule of the package sets it to 1 ms"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace tervolt
