// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Runs one of the built programs as a child process for end-to-end tests:
// its own working directory, stdin from /dev/null (or a pseudo-terminal or
// a pipe the test types on), stdout and stderr into one pipe, or into a pseudo-terminal
// when the test wants a terminal. The
// destructor kills and reaps a child that is still running, so a failing
// test leaves no process behind.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace tervolt::test {

struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;                // empty: the test's own
    bool terminal = false;          // stdout and stderr on a pseudo-terminal
    // Where stdout goes instead of the captured output: "" keeps it
    // captured, "closed" starts the child with descriptor 1 closed, any
    // other text is a path opened for writing (such as /dev/full).
    std::string stdoutTo = {};
    unsigned short columns = 0;   // the terminal's width; 0 leaves it unset
    bool separateErrors = false;  // stderr into a pipe of its own
    bool inputTerminal = false;   // stdin on a pseudo-terminal fed by Type()
    bool inputPipe = false;       // stdin on a pipe fed by Type(), ended by EndInput()
    bool stderrClosed = false;    // start the child with descriptor 2 closed
    // stdout a pipe whose reader has already gone (a `| head` that ended).
    bool stdoutReaderGone = false;
    // The child's limit on the size of a file it writes (RLIMIT_FSIZE), in
    // bytes: the disk looks full to it at that size. 0 leaves it.
    std::uint64_t fileSizeLimit = 0;
};

struct ChildEnd {
    bool exited = false;  // ended by exit(); otherwise by a signal or timed out
    int status = -1;      // exit status when exited
    int signal = 0;       // the signal that ended it
    bool timedOut = false;
};

class ChildProcess {
public:
    explicit ChildProcess(const ChildLaunch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal);
    // Types `keys` on the child's input terminal or pipe.
    void Type(std::string_view keys);
    // Closes the input pipe: the child reads its end (inputPipe only).
    void EndInput() { input_fd_.Reset(-1); }

    // Reads output until `text` has appeared, or `timeout` passes.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    // Reads output until the child ends; kills it after `timeout`.
    ChildEnd Wait(std::chrono::milliseconds timeout);

    // Everything read so far (stdout, and stderr unless kept separate).
    const std::string& Output() const { return output_; }
    // What stderr gave, when kept separate.
    const std::string& Errors() const { return errors_; }

private:
    // Reads what is waiting, for at most `timeout`; false at the end of output.
    bool Pump(std::chrono::milliseconds timeout);
    // Takes in what stderr has waiting, when kept separate.
    void PumpErrors();

    pid_t pid_ = -1;
    base::UniqueFd output_fd_;
    base::UniqueFd errors_fd_;
    base::UniqueFd input_fd_;  // the input terminal's master side, or the pipe's write end
    std::string output_;
    std::string errors_;
    bool reaped_ = false;
    bool outputEnded_ = false;
};

// Runs to the end and returns the exit status (or -1), with the output.
struct RunResult {
    ChildEnd end;
    std::string output;
    std::string errors;  // stderr, when kept separate
};
RunResult RunToEnd(const ChildLaunch& launch,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Paths of the built programs.
std::string CliPath();

// The start of a command line that runs the rest under strace, its ioctl
// calls and signals logged to `log`. The leak checker of a sanitized build
// cannot run under ptrace, so it is switched off for the traced program.
std::vector<std::string> UnderStrace(const std::string& log);
// Every modem-line call of a traced run, in order, as "DTR+", "RTS-" and
// so on; a pseudo-terminal refuses them all, but the calls are what a
// board's lines would do.
std::vector<std::string> LineChanges(const std::string& straceLog);
std::string SimPath();

// A fresh directory under the temporary directory, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` into `name` and returns its full path.
    std::string Write(const std::string& name, std::string_view text) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace tervolt::test
