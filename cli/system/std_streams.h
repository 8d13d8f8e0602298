// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's own standard output, written so that a failure is kept.
//
// Output to stdout goes through StdoutBuffer, which remembers the first
// failed write (a full disk, /dev/full, a reader gone) and drops the rest,
// so the download goes on undisturbed and the program can still say at its
// end that its output was lost, and fail, as the standard tools do.

#include <cstddef>
#include <streambuf>

namespace tervolt::cli {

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
