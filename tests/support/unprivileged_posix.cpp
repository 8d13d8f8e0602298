// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/unprivileged.h"
#include "tests/support/unprivileged_run.h"

namespace tervolt::test {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string CurrentTestFilter() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

// GTEST_SKIP returns from the function it is in, which must return void.
void Skip(const std::string& why) {
    GTEST_SKIP() << why;
}

}  // namespace

bool RanUnprivilegedElsewhere(const std::vector<std::string>& files) {
    if (!RunsAsRoot())
        return false;
    if (::access(kSetpriv, X_OK) != 0) {
        Skip("running as root, and no setpriv to run as an ordinary user");
        return true;
    }
    const UnprivilegedEnd run = RunSelfUnprivileged({CurrentTestFilter(), "--gtest_color=no"}, files);
    // setpriv itself refused (no right to change user here): not the test's fault.
    if (run.output.find("[==========] Running") == std::string::npos &&
        run.output.rfind("setpriv:", 0) == 0) {
        Skip("running as root, and cannot become an ordinary user: " + run.output);
        return true;
    }
    const std::string as = "as user " + std::to_string(kUnprivilegedId) + ":\n" + run.output;
    EXPECT_TRUE(run.exited && run.status == 0) << as;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << as;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << as;
    return true;
}

}  // namespace tervolt::test
