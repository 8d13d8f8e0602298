// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A regular file opened for reading only and shared with readers only:
// while it is open, a program that wants the file for writing has to wait,
// and a file such a program holds cannot be opened. Each system has its own
// way to say that (an advisory shared lock, or the share mode of the open)
// and to name a file, so the opening, the reads and the file's identity
// live in one platform's file.
//
// Anything but a regular file (a FIFO, a device, a directory) is never
// opened: the path is looked at first, and should something else be swapped
// in between the look and the open, it is closed again unread. IsOpen() then
// says false and reads give nothing.
//
// Every failure throws FileError with the run-time's text for the error.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tervolt::base {

// Which file it is: the same for every path that leads to one file (the
// device and inode, or the volume and file index).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity&) const = default;
};

class SharedReadFile {
public:
    explicit SharedReadFile(const std::string& path);
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;
    ~SharedReadFile();

    bool IsOpen() const;
    FileIdentity Identity() const { return identity_; }
    // The size the file has now; 0 when it is not open.
    std::int64_t Size() const;

    // Up to `n` bytes into `buffer`; 0 at the end of the file, or when it is
    // not open.
    std::size_t Read(char* buffer, std::size_t n);

private:
    // A descriptor or a handle, whichever the system gives.
    std::intptr_t handle_;
    FileIdentity identity_;
};

// Why a path names no regular file, for a message that says so.
struct NotRegular {
    int error = 0;           // errno when nothing could be looked at there
    bool directory = false;  // otherwise: whether it is a directory
};

// The identity of the regular file that `path` names now, if it names one;
// if not, and `why` is given, why not. The one look at a path before a
// HEX or settings file is read from it.
std::optional<FileIdentity> RegularFileAt(const std::string& path, NotRegular* why = nullptr);

}  // namespace tervolt::base
