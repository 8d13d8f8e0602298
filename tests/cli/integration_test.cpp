// SPDX-License-Identifier: GPL-2.0-or-later
// The integration examples of docs/integration.md, run as a user would run
// them: make and cmake drive tervolt-cli against the virtual target, and a
// program that does not answer fails the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

const std::string kExamples = std::string(TERVOLT_SOURCE_DIR) + "/examples/integration";

std::string Build() {
    return sim::HexRecord(0, 0x00, std::vector<std::uint8_t>(8, 0x11)) + "\r\n:00000001FF\r\n";
}

sim::TargetBehaviour Program(const std::string& banner) {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = banner};
    return b;
}

// "make flash": met, the build goes on; not met, make fails.
TEST(Integration, MakefileFlashAwaitsTheBanner) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "silent");
        sim::VirtualTarget target(Program(answers ? "blink ready\r\n" : "boot\r\n"));
        TempDir dir;
        const std::string hex = dir.Write("app.hex", Build());
        const auto run = test::RunToEnd(
            {.argv = {"/usr/bin/make", "-s", "-f", kExamples + "/Makefile", "flash",
                      "TERVOLT=" + test::CliPath(), "PORT=" + target.DevicePath(), "HEX=" + hex},
             .cwd = dir.Path(),
             .separateErrors = true},
            60s);
        ASSERT_TRUE(run.end.exited);
        EXPECT_EQ(run.end.status == 0, answers) << run.output << run.errors;
        EXPECT_EQ(run.output.find("Program answered: blink ready") != std::string::npos, answers)
            << run.output;
        EXPECT_EQ(target.EndCount(), 1u);
    }
}

// The CMake custom target "flash".
TEST(Integration, CMakeFlashTarget) {
    sim::VirtualTarget target(Program("blink ready\r\n"));
    TempDir dir;
    const std::string hex = dir.Write("app.hex", Build());
    const auto configure = test::RunToEnd(
        {.argv = {"/usr/bin/cmake", "-S", kExamples, "-B", dir.File("build"),
                  "-DTERVOLT_CLI=" + test::CliPath(), "-DTERVOLT_PORT=" + target.DevicePath(),
                  "-DTERVOLT_HEX=" + hex},
         .cwd = dir.Path()},
        60s);
    ASSERT_EQ(configure.end.status, 0) << configure.output;
    const auto build = test::RunToEnd(
        {.argv = {"/usr/bin/cmake", "--build", dir.File("build"), "--target", "flash"},
         .cwd = dir.Path()},
        60s);
    EXPECT_EQ(build.end.status, 0) << build.output;
    EXPECT_NE(build.output.find("Program answered: blink ready"), std::string::npos)
        << build.output;
    EXPECT_EQ(target.EndCount(), 1u);
}

}  // namespace
}  // namespace tervolt
