// SPDX-License-Identifier: GPL-2.0-or-later
// Port names as a POSIX system takes them: the six COM names go through the
// port map, a device is named by a path. (On Windows a COM name beyond the
// six is a device of its own; the Windows suite checks that.)

#include <gtest/gtest.h>

#include "cli/options/options.h"

namespace tervolt::cli {
namespace {

TEST(PosixPortNames, ComNamesBeyondTheSixAreRefused) {
    for (const char* port : {"COM7", "COM12", "com9"}) {
        const std::vector<std::string> args{"--port", port, "a.hex"};
        const Command command = ParseArguments(args);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr) << port;
        EXPECT_NE(error->reason.find(std::string("not '") + port + "'"), std::string::npos)
            << error->reason;
    }
}

TEST(PosixPortNames, AKernelNameIsItsDeviceNode) {
    const struct {
        std::vector<std::string> args;
        const char* port;
    } cases[] = {
        {.args = {"--port", "ttyUSB0", "a.hex"}, .port = "/dev/ttyUSB0"},
        {.args = {"-pttyACM1", "a.hex"}, .port = "/dev/ttyACM1"},
    };
    for (const auto& c : cases) {
        const Command command = ParseArguments(c.args);
        const auto* options = std::get_if<Options>(&command);
        ASSERT_NE(options, nullptr) << c.port;
        EXPECT_EQ(options->ports, std::vector<std::string>{c.port});
    }
}

}  // namespace
}  // namespace tervolt::cli
