// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the command line needs of the system it runs on, beside the signals
// (cli/interrupt.h): its standard streams, the terminal they lead to, the
// operator's typed answer, a scratch file and the reason a port would not
// open. Each system answers in files of its own, one job to a file, in
// cli/posix/ and cli/win32/.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace tervolt::cli {

// --- The standard streams ---
//
// A program started with descriptor 0, 1 or 2 closed (by cron, a daemon, a
// careless script) would get the serial port as that descriptor when it
// opens it, and its own texts would go out on the line between the
// packets. Each closed one is opened on /dev/null first.

// The standard output's descriptor number, on every system.
inline constexpr int kStdoutFd = 1;

// Opens /dev/null as each of descriptors 0, 1 and 2 that is closed. (On
// Windows a port is a handle, never one of these numbers: nothing to do.)
void ReopenClosedStandardDescriptors();

// One write() of up to `n` bytes: the count written, or -1 with errno set.
std::ptrdiff_t WriteToFd(int fd, const char* data, std::size_t n);

// --- The terminal ---

// Makes the standard output safe for a long run (a reader that goes away
// must not end a download halfway through the chip) and says whether a
// progress bar can be drawn there: on a terminal, or on a Windows console
// that takes virtual-terminal sequences. Elsewhere plain lines are written.
bool PrepareStandardOutput();

// Columns of the terminal on `fd`, so live lines fit it; 80 when it says
// nothing (not a terminal, or a pseudo-terminal nobody sized).
std::size_t TerminalColumns(int fd);

// --- The operator's typed answer ---
//
// One character, read so that a Ctrl-C can end the wait: POSIX waits in
// short steps (a blocked read would only be restarted); a Windows console
// read ends by itself on Ctrl-C.

enum class InputStep {
    Char,     // `c` holds the next character
    Nothing,  // nothing yet: look at the cancel flag and ask again
    Closed,   // end of input, or an error
};

InputStep ReadInputChar(int fd, char& c);

// --- The console's keys ---
//
// On a terminal each key must reach the console as it is typed, Ctrl-C and
// Ctrl-T included, and nothing be echoed but what the console echoes; the
// terminal is given back as it was when the guard goes, on every way out.

bool IsTerminalInput(int fd);

class RawKeys {
public:
    explicit RawKeys(int fd);  // does nothing when `fd` is no terminal
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
    ~RawKeys();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// What is waiting on `fd`, without blocking: the count read (up to `n`), 0
// when nothing is there yet, -1 at end of input or on an error.
std::ptrdiff_t ReadWaitingInput(int fd, char* buffer, std::size_t n);

// --- A scratch file ---
//
// In the system's temporary directory, read back and gone once closed. (The
// C library's tmpfile() of Windows puts its file in the root of the current
// drive, which an ordinary user may not write.)

// Opened for writing and reading; nullptr when none can be had.
std::FILE* OpenSpoolFile();

// --- Why a port would not open ---
//
// The line that follows "Open port error !" on the console: the system's
// reason, and for the usual case of a port the user may not open, the usual
// fix.

// `error` is the system's code the open failed with (errno, or GetLastError()
// on Windows); `device` the path tried. On POSIX systems a permission error
// names the group that owns the device (read from the device itself) when
// its members may read and write it, since joining it is then the fix;
// otherwise the user is told that access has to be given (a udev rule, or a
// group that has it).
std::string OpenFailureReason(int error, const std::string& device);

}  // namespace tervolt::cli
