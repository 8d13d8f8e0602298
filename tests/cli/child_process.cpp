// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tervolt::test {
namespace {

// Runs a program as a child process, feeds it input, and collects what it prints through pipes or
// pseudo-terminals. The constructor opens the descriptors and forks; after that the parent reads
// only while WaitForOutput or Wait is running, both through Pump, so a child that prints much
// stands still between those calls. Wait also reaps the child, after which its process number is
// no longer signalled. RunToEnd joins these steps for tests that need no dialogue. The remaining
// functions read strace logs, locate the built programs and keep files in a temporary directory.
[[noreturn]] void Throw(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair: the master for the test, the slave for the child.
void OpenTerminal(base::UniqueFd& master, base::UniqueFd& slave) {
    // O_NOCTTY keeps the new terminal from becoming the test runner's controlling one, and
    // O_CLOEXEC keeps both ends out of programs started meanwhile by other threads.
    master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0)
        Throw("posix_openpt");
    // ptsname_r fills this buffer, where ptsname would share a static one between threads.
    char name[128];
    if (::ptsname_r(master.Get(), name, sizeof name) != 0)
        Throw("ptsname_r");
    slave.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave)
        Throw("open pty");
}

}  // namespace

// Starts the program at once. argv needs at least the program, given as a path, since execv does
// not search PATH. A pipe, terminal or fork that cannot be had throws std::system_error.
ChildProcess::ChildProcess(const ChildLaunch& launch) {
    base::UniqueFd readEnd, writeEnd, childInput;
    if (launch.inputTerminal)
        OpenTerminal(input_fd_, childInput);
    // If a terminal was asked for as well, the pipe takes its place.
    if (launch.inputPipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            Throw("pipe2");
        childInput.Reset(fds[0]);
        input_fd_.Reset(fds[1]);
    }
    if (launch.terminal) {
        OpenTerminal(readEnd, writeEnd);
        // The child's output as it wrote it: no CR added to each LF.
        termios t{};
        if (::tcgetattr(writeEnd.Get(), &t) == 0) {
            t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            ::tcsetattr(writeEnd.Get(), TCSANOW, &t);
        }
        // Zero columns leave the size alone. Otherwise it is set before the fork, so the child
        // finds it on its first look.
        if (launch.columns) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = launch.columns;
            ::ioctl(writeEnd.Get(), TIOCSWINSZ, &size);
        }
    } else {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            Throw("pipe2");
        readEnd.Reset(fds[0]);
        writeEnd.Reset(fds[1]);
    }
    base::UniqueFd errorsRead, errorsWrite;
    if (launch.separateErrors) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            Throw("pipe2");
        errorsRead.Reset(fds[0]);
        errorsWrite.Reset(fds[1]);
    }
    // "closed" is a special word here; other text that is not empty is the path of a file, which
    // must exist because it is opened without O_CREAT.
    const bool closeStdout = launch.stdoutTo == "closed";
    // Every file the child needs is opened here, before the fork: the child
    // of a process with threads may only make raw system calls, since a
    // library wrapper (umockdev's preload wraps open and chdir) may hold a
    // lock that another thread had at the fork, and would wait for it forever.
    base::UniqueFd nullInput, stdoutFile;
    if (!childInput)
        nullInput.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!launch.stdoutTo.empty() && !closeStdout)
        stdoutFile.Reset(::open(launch.stdoutTo.c_str(), O_WRONLY | O_CLOEXEC));
    // With the reading end closed at once, the child's writes to stdout meet a broken pipe.
    if (launch.stdoutReaderGone) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            Throw("pipe2");
        ::close(fds[0]);
        stdoutFile.Reset(fds[1]);
    }
    const rlimit fileSize{launch.fileSizeLimit, launch.fileSizeLimit};
    const int input = childInput ? childInput.Get() : nullInput.Get();
    const char* cwd = launch.cwd.empty() ? nullptr : launch.cwd.c_str();
    // The array is built before the fork because it allocates memory, which may take a lock. Its
    // pointers refer to the strings in launch, which stay alive until exec; the cast is for
    // execv's signature.
    std::vector<char*> argv;
    for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        Throw("fork");
    if (pid_ == 0) {
        // Only raw system calls from here to exec.
        const auto moveTo = [](int from, int to) {
            // The copy made by dup3 lacks the close-on-exec flag, so 0, 1 and 2 survive exec while
            // the originals close.
            if (from >= 0 && from != to)
                ::syscall(SYS_dup3, from, to, 0);
        };
        moveTo(input, 0);
        moveTo(writeEnd.Get(), 1);
        // Without a pipe of its own, stderr goes where the captured stdout goes.
        moveTo(errorsWrite ? errorsWrite.Get() : writeEnd.Get(), 2);
        if (closeStdout)
            ::syscall(SYS_close, 1);
        if (launch.stderrClosed)
            ::syscall(SYS_close, 2);
        // Moves stdout alone to the file or broken pipe; stderr keeps the place it was given
        // above.
        moveTo(stdoutFile.Get(), 1);
        // The test runner may have SIGINT ignored or blocked; the child must
        // see it as a shell would give it.
        sigset_t none;
        // Blocked and ignored signals are passed on through exec, so both are put back here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        if (launch.fileSizeLimit != 0)
            ::syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &fileSize, nullptr);
        // A relative program path is looked up from the new directory. The codes 126 and 127 tell
        // a failed chdir from a failed exec, and _exit leaves the parent's copied buffers
        // unflushed.
        if (cwd && ::syscall(SYS_chdir, cwd) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    output_fd_ = std::move(readEnd);
    errors_fd_ = std::move(errorsRead);
    // writeEnd closes here, so the pipe ends when the child's copies do.
}

// Ends a child that a test left running, for instance after a failed ASSERT, and collects it so
// that no zombie stays.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Needs inputTerminal or inputPipe. A write may take part of the keys, so the loop goes on with
// the rest.
void ChildProcess::Type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = ::write(input_fd_.Get(), keys.data(), keys.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Throw("write to the child's input");
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::Signal(int signal) {
    // Once reaped, the number may belong to another process.
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, signal);
}

// Takes what is waiting on stderr without blocking: the poll has a timeout of zero.
void ChildProcess::PumpErrors() {
    if (!errors_fd_)
        return;
    char buffer[4096];
    for (;;) {
        pollfd fd{errors_fd_.Get(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            return;
        const ssize_t n = ::read(errors_fd_.Get(), buffer, sizeof buffer);
        if (n <= 0) {
            // Dropping the descriptor at the end makes later calls return at the top.
            errors_fd_.Reset(-1);
            return;
        }
        errors_.append(buffer, static_cast<std::size_t>(n));
    }
}

// Returns false once stdout has ended. True means that more may come, not that something was read:
// a timeout and an interrupted call give true as well. Emptying stderr first keeps a child from
// getting stuck on a full pipe there.
bool ChildProcess::Pump(std::chrono::milliseconds timeout) {
    PumpErrors();
    if (outputEnded_)
        return false;
    pollfd fd{output_fd_.Get(), POLLIN, 0};
    const int r = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR)
        return true;
    if (r <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(output_fd_.Get(), buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // End of a pipe, or EIO on a pty whose slave is closed everywhere.
    outputEnded_ = true;
    return false;
}

// Looks through the output since the start, so text that came earlier is found at once. False
// means that time ran out or the output ended without it.
bool ChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        // Short turns of 50 ms let stderr be emptied even while stdout is quiet.
        if (!Pump(std::min(left, std::chrono::milliseconds(50))) &&
            output_.find(text) == std::string::npos)
            return false;
    }
    return true;
}

// Reads while it waits, since a child blocked on a full pipe would not end. After the timeout the
// child is killed, so the result has timedOut set and normally SIGKILL as the signal.
ChildEnd ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ChildEnd end;
    const auto until = Clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            break;
        if (Clock::now() >= until) {
            end.timedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        // Once the output has ended Pump returns at once, and the pause keeps the loop from
        // spinning.
        if (!Pump(std::chrono::milliseconds(20)))
            ::usleep(20000);
    }
    reaped_ = true;
    // What the child wrote just before it ended.
    while (Pump(std::chrono::milliseconds(50))) {
        // Stops when nothing is waiting. A grandchild holding the pipe open would otherwise keep
        // the end from coming.
        pollfd fd{output_fd_.Get(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0)
            break;
    }
    PumpErrors();
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

// Output is copied after Wait, which has by then gathered the child's last words.
RunResult RunToEnd(const ChildLaunch& launch, std::chrono::milliseconds timeout) {
    ChildProcess child(launch);
    RunResult result;
    result.end = child.Wait(timeout);
    result.output = child.Output();
    result.errors = child.Errors();
    return result;
}

// Gives the words to put in front of a command. Leak detection does not work under ptrace, so it
// is switched off after any options already set, as the later one counts.
std::vector<std::string> UnderStrace(const std::string& log) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeaks = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    return {"/usr/bin/strace", "-f", "-qq", "-e", "trace=ioctl", "-E", noLeaks, "-o", log};
}

// Turns the log into changes such as "RTS+" for a TIOCMBIS with TIOCM_RTS and "DTR-" for a
// TIOCMBIC with TIOCM_DTR, in the order of the calls.
std::vector<std::string> LineChanges(const std::string& straceLog) {
    std::ifstream in(straceLog);
    std::vector<std::string> changes;
    for (std::string line; std::getline(in, line);) {
        const bool on = line.find("TIOCMBIS, [") != std::string::npos;
        if (!on && line.find("TIOCMBIC, [") == std::string::npos)
            continue;
        // A call that changes both lines gives two entries, DTR first.
        for (const char* name : {"DTR", "RTS"})
            if (line.find(std::string("TIOCM_") + name) != std::string::npos)
                changes.push_back(std::string(name) + (on ? "+" : "-"));
    }
    return changes;
}

std::string CliPath() {
    return std::string(TERVOLT_BINARY_DIR) + "/cli/tervolt-cli";
}
std::string SimPath() {
    return std::string(TERVOLT_BINARY_DIR) + "/tools/tervolt-sim";
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in this string, so the path is taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tervolt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        Throw("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code form does not throw on a file that cannot be removed, which a destructor must
    // avoid.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view text) const {
    const std::string path = File(name);
    // Binary mode keeps CR and LF as given, and an older file of that name is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tervolt::test
