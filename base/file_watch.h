// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Word from the system that a file may have changed. Build tools replace a
// file by renaming a new one onto it, so it is the file's directory that is
// watched (inotify on Linux, ReadDirectoryChangesW on Windows), and only
// changes to the file's own name are passed on. Where the system gives no
// notification, the file's size and time are looked at instead, each time
// the wait ends. Each system answers in a file of its own:
// file_watch_linux.cpp, file_watch_win32.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace tervolt::base {

class FileWatch {
public:
    explicit FileWatch(const std::filesystem::path& file);
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch();

    // Waits up to `timeout` (0: looks only) for a change to the file: written,
    // replaced, renamed onto or removed. True when one came; the changes that
    // came meanwhile are all taken by this one answer.
    bool Wait(std::chrono::milliseconds timeout);

    // Whether the system notifies; false: its metadata is compared instead.
    bool Notifies() const;

    // What a wait that covers other things too watches for the next change:
    // the descriptor that turns readable (POSIX) or the event that is set
    // (Windows) once one may have come, for Wait(0) to take; -1 when the
    // system does not notify.
    std::intptr_t Handle() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The file's size and last write time, to tell a change where no
// notification comes; all zero when the file is not there.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& file);

}  // namespace tervolt::base
