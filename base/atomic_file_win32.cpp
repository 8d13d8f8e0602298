// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the temporary file is flushed and moved over the old one with
// MoveFileEx, which the file systems carry out as one rename. A read-only
// file is one this process may not write, and is refused.
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/atomic_file.h"
#include "base/system_path_win32.h"

namespace tervolt::base {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now, reporting whether the close succeeded.
    bool Close() {
        if (!Valid())
            return true;
        const bool closed = ::CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

// A temporary file that is removed unless it was moved into place.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path_.empty())
            ::DeleteFileW(SystemName(path_).c_str());
    }
    void Own(std::string path) { path_ = std::move(path); }
    void Moved() { path_.clear(); }

private:
    std::string path_;
};

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// errno for the callers that report why, from the system's code.
bool Fail(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EACCES;
            break;
    }
    return false;
}

bool WriteAll(HANDLE h, std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = text.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!::WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

// Creates a new file beside `target`, named after it, that no one else has.
HANDLE CreateBeside(const std::string& target, std::string& tempPath) {
    const auto cut = target.find_last_of("\\/:");
    const std::string dir = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir + "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
                   std::to_string(++counter) + "." + std::to_string(::GetTickCount() % 1000000);
        HANDLE h = ::CreateFileW(SystemName(tempPath).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view text,
                           Durability durability) {
    const bool onDisk = durability == Durability::OnDisk;
    const DWORD attributes = ::GetFileAttributesW(SystemName(path).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && !IsMissing(::GetLastError()))
        return Fail(::GetLastError());
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return Fail(ERROR_ACCESS_DENIED);

    TempFile temp;
    std::string tempPath;
    Handle file(CreateBeside(path, tempPath));
    if (!file.Valid())
        return Fail(::GetLastError());
    temp.Own(tempPath);

    if (!WriteAll(file.Get(), text) || (onDisk && !::FlushFileBuffers(file.Get())) ||
        !file.Close())
        return Fail(::GetLastError());
    const DWORD through = onDisk ? MOVEFILE_WRITE_THROUGH : 0;
    if (!::MoveFileExW(SystemName(tempPath).c_str(), SystemName(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | through))
        return Fail(::GetLastError());
    temp.Moved();
    return true;
}

}  // namespace tervolt::base
