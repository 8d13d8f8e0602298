// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"

extern char** environ;

namespace tervolt::test {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// A scratch directory the child owns, for its TMPDIR and HOME: the
// parent's temporary directory may be closed to other users.
class NobodysDir {
public:
    NobodysDir() {
        std::string pattern = "/tmp/tervolt-nobody-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        if (::chown(pattern.c_str(), kNobodyId, kNobodyId) == 0)
            path_ = pattern;
        else
            ::rmdir(pattern.c_str());
    }
    ~NobodysDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    NobodysDir(const NobodysDir&) = delete;
    NobodysDir& operator=(const NobodysDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string CurrentTestFilter() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

// This environment with TMPDIR and HOME pointed at `dir`.
std::vector<std::string> ChildEnvironment(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TMPDIR=" + dir);
    env.push_back("HOME=" + dir);
    return env;
}

struct ChildRun {
    int status = -1;  // exit status, or -1 when it did not exit
    std::string output;
};

ChildRun RunAsNobody(const std::string& dir) {
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const std::string uid = "--reuid=" + std::to_string(kNobodyId);
    const std::string gid = "--regid=" + std::to_string(kNobodyId);
    std::vector<std::string> args = {kSetpriv, uid, gid, "--clear-groups", "--",
                                     self,     CurrentTestFilter(), "--gtest_color=no"};
    const std::vector<std::string> env = ChildEnvironment(dir);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::dup2(writeEnd.Get(), 1);
        ::dup2(writeEnd.Get(), 2);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    writeEnd.Reset();
    ChildRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// GTEST_SKIP returns from the function it is in, which must return void.
void Skip(const std::string& why) {
    GTEST_SKIP() << why;
}

}  // namespace

bool RanUnprivilegedElsewhere() {
    if (::geteuid() != 0)
        return false;
    if (::access(kSetpriv, X_OK) != 0) {
        Skip("running as root, and no setpriv to run as an ordinary user");
        return true;
    }
    NobodysDir dir;
    if (dir.Path().empty()) {
        ADD_FAILURE() << "no scratch directory for the unprivileged child";
        return true;
    }
    const ChildRun run = RunAsNobody(dir.Path());
    // setpriv itself refused (no right to change user here): not the test's fault.
    if (run.output.find("[==========] Running") == std::string::npos &&
        run.output.rfind("setpriv:", 0) == 0) {
        Skip("running as root, and cannot become an ordinary user: " + run.output);
        return true;
    }
    EXPECT_EQ(run.status, 0) << "as user " << kNobodyId << ":\n" << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos)
        << "as user " << kNobodyId << ":\n" << run.output;
    EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos)
        << "as user " << kNobodyId << ":\n" << run.output;
    return true;
}

}  // namespace tervolt::test
