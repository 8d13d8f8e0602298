// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's own standard streams, made safe before anything else runs.
//
// A program started with descriptor 0, 1 or 2 closed (by cron, a daemon, a
// careless script) would get the serial port as that descriptor when it
// opens it, and its own texts would go out on the line between the
// packets. Each closed one is opened on /dev/null first.
//
// Output to stdout goes through StdoutBuffer, which remembers the first
// failed write (a full disk, /dev/full, a reader gone) and drops the rest,
// so the download goes on undisturbed and the program can still say at its
// end that its output was lost, and fail, as the standard tools do.

#include <cstddef>
#include <streambuf>

namespace tervolt::cli {

// The standard output's descriptor number, on every system.
inline constexpr int kStdoutFd = 1;

// Opens /dev/null as each of descriptors 0, 1 and 2 that is closed. (On
// Windows a port is a handle, never one of these numbers: nothing to do.)
void ReopenClosedStandardDescriptors();

// One write() of up to `n` bytes: the count written, or -1 with errno set.
std::ptrdiff_t WriteToFd(int fd, const char* data, std::size_t n);

class FdOutputBuffer : public std::streambuf {
public:
    explicit FdOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;
    ~FdOutputBuffer() override { sync(); }

    // errno of the first write that failed, or 0.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void Drain();

    int fd_;
    int error_ = 0;
    char buffer_[4096];
};

}  // namespace tervolt::cli
