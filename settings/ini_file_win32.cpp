// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the file is read through a handle that lets others go on reading
// and writing, and replaced by a temporary file moved over it with
// MoveFileEx, which the file systems carry out as one rename.
#include <windows.h>

#include <string>

#include "settings/ini_file.h"

namespace tervolt::ini {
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
            ::DeleteFileA(path_.c_str());
    }
    void Own(std::string path) { path_ = std::move(path); }
    void Moved() { path_.clear(); }

private:
    std::string path_;
};

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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

std::string::size_type LastSeparator(const std::string& path) {
    return path.find_last_of("\\/:");
}

// Creates a new file beside `target`, named after it, that no one else has.
HANDLE CreateBeside(const std::string& target, std::string& tempPath) {
    const auto cut = LastSeparator(target);
    const std::string dir = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = dir + "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
                   std::to_string(++counter) + "." + std::to_string(::GetTickCount() % 1000000);
        HANDLE h = ::CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

FileText ReadFileText(const std::string& path) {
    Handle file(::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return {IsMissing(::GetLastError()) ? ReadStatus::Missing : ReadStatus::Unreadable, {}};
    // A device or a pipe under the name is no settings file (and a pipe is
    // never waited on).
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return {ReadStatus::Unreadable, {}};

    FileText result{ReadStatus::Read, {}};
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr))
            return {ReadStatus::Unreadable, {}};
        if (got == 0)
            break;
        result.text.append(buffer, got);
    }
    return result;
}

bool ReplaceFileText(const std::string& path, std::string_view text) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && !IsMissing(::GetLastError()))
        return false;
    // A read-only file is one this process may not write.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;

    TempFile temp;
    std::string tempPath;
    Handle file(CreateBeside(path, tempPath));
    if (!file.Valid())
        return false;
    temp.Own(tempPath);

    if (!WriteAll(file.Get(), text) || !::FlushFileBuffers(file.Get()) || !file.Close())
        return false;
    if (!::MoveFileExA(tempPath.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    temp.Moved();
    return true;
}

}  // namespace tervolt::ini
