// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/unprivileged_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/unique_fd.h"

// Runs this executable again in a child process, under setpriv as another user when the parent is
// root. A temporary directory owned by a local object holds the program's copy, the requested
// files and a scratch directory. Arguments and environment are laid out before the fork; the child
// then redirects its streams, changes directory and execs. The parent reads the pipe until it
// closes or the deadline passes, then reaps the child and reports how it ended.
extern char** environ;

namespace tervolt::test {
namespace {

// A directory of root's that nobody may enter and read but not write, with
// a copy of the running program in it; removed with it.
class ProgramCopy {
public:
    ProgramCopy() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tervolt-nobody-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        // mkdtemp fills in the X's in place, so the name is right from here on.
        dir_ = pattern;
        // mkdtemp makes the directory 0700, which would keep the other user out.
        std::filesystem::permissions(dir_, std::filesystem::perms(0755));
        program_ = dir_ / "test-program";
        std::filesystem::copy_file("/proc/self/exe", program_);
        std::filesystem::permissions(program_, std::filesystem::perms(0755));
        // The child's own scratch space: the parent's may be closed to it.
        scratch_ = dir_ / "tmp";
        std::filesystem::create_directory(scratch_);
        // An unprivileged parent skips this: its child has the same user id and owns the directory
        // already.
        if (RunsAsRoot() && ::chown(scratch_.c_str(), kUnprivilegedId, kUnprivilegedId) != 0)
            throw std::system_error(errno, std::generic_category(), "chown");
    }
    ~ProgramCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    const std::filesystem::path& Program() const { return program_; }
    const std::filesystem::path& Scratch() const { return scratch_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path program_;
    std::filesystem::path scratch_;
};

// The pointers lead into the strings themselves, so `texts` must outlive them unchanged. The null
// at the end is what exec stops at.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child writes, until it closes its end or `deadline` passes.
std::string ReadUntilEnd(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string output;
    char buffer[4096];
    for (;;) {
        // Worked out anew each round, so a child that keeps writing cannot stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return output;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero means that the last write end is closed; an error ends the reading too.
        if (n <= 0)
            return output;
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool RunsAsRoot() {
    return ::geteuid() == 0;
}

UnprivilegedEnd RunSelfUnprivileged(const std::vector<std::string>& args,
                                    const std::vector<std::string>& files) {
    const ProgramCopy copy;
    for (const auto& file : files) {
        const auto to = copy.Dir() / std::filesystem::path(file).filename();
        // Throws when the name is taken, so two files with the same last component cannot be
        // passed together.
        std::filesystem::copy_file(file, to);
        std::filesystem::permissions(to, std::filesystem::perms(0755));
    }
    const std::string id = std::to_string(kUnprivilegedId);
    std::vector<std::string> argv;
    if (RunsAsRoot())
        argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    argv.push_back(copy.Program().string());
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // The old values must go: getenv would find them before the ones appended below.
        if (entry.substr(0, 5) != "HOME=" && entry.substr(0, 7) != "TMPDIR=")
            env.emplace_back(*e);
    }
    env.push_back("HOME=" + copy.Scratch().string());
    if (!files.empty())
        env.push_back("TERVOLT_UNPRIVILEGED_COPIES=" + copy.Dir().string());
    env.push_back("TMPDIR=" + copy.Scratch().string());
    // Made before the fork: the child only calls what is safe there.
    auto argvPointers = Pointers(argv);
    // Taken after the last push_back, since growing the vector can move the strings.
    auto envPointers = Pointers(env);
    const std::string dir = copy.Dir().string();

    int ends[2];
    // Exec closes both ends in the child; the copies dup2 makes on 1 and 2 stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    base::UniqueFd readEnd(ends[0]);
    base::UniqueFd writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(writeEnd.Get(), 1) < 0 ||
            ::dup2(writeEnd.Get(), 2) < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // While the parent held this end, the read would never see end of file.
    writeEnd = base::UniqueFd();

    UnprivilegedEnd end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    end.output = ReadUntilEnd(readEnd.Get(), deadline);
    int status = 0;
    // Past the deadline the result keeps exited false and status -1, with the output read so far.
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return end;
    }
    ::waitpid(pid, &status, 0);
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    return end;
}

}  // namespace tervolt::test
