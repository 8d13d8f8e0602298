// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file opened for reading only and shared with readers only: while it is
// open, a program that wants the file for writing has to wait, and a file
// such a program holds cannot be opened. Each system has its own way to say
// that (an advisory shared lock, or the share mode of the open), so the
// opening and the reads live in one platform's file.
//
// Every failure throws RunError with the run-time's text for the error.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tervolt {

class SharedReadFile {
public:
    explicit SharedReadFile(const std::string& path);
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;
    ~SharedReadFile();

    // Up to `n` bytes into `buffer`; 0 at the end of the file.
    std::size_t Read(char* buffer, std::size_t n);

private:
    // A descriptor or a handle, whichever the system gives.
    std::intptr_t handle_;
};

}  // namespace tervolt
