// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the name is looked up first by the same rule as the HEX file's
// (a device name such as NUL or COM1 is never opened); a handle asked only
// for appending puts every write at the end of the file, whoever else
// appends meanwhile.
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/append_file.h"
#include "base/shared_read_file.h"
#include "base/system_path_win32.h"

namespace tervolt::base {
namespace {

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// The C library's errno for a system error, so the reason reads as on POSIX.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

constexpr DWORD kAppending = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Read and append when the file may be read, so its last byte can be looked
// at; append only when it may not.
HANDLE OpenToAppend(const std::wstring& name, DWORD disposition) {
    HANDLE h = ::CreateFileW(name.c_str(), kAppending | FILE_READ_DATA, kShared, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED)
        return h;
    return ::CreateFileW(name.c_str(), kAppending, kShared, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool EndsMidLine(HANDLE h, std::uint64_t size) {
    if (size == 0)
        return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (!::ReadFile(h, &last, 1, &got, &at) || got != 1)
        return false;  // not readable: taken as whole
    return last != '\n';
}

}  // namespace

int AppendFile::OpenHandle(const std::string& path) {
    NotRegular why;
    DWORD disposition = OPEN_EXISTING;
    if (!RegularFileAt(path, &why)) {
        if (why.error != ENOENT)
            return why.error != 0 ? why.error : kNotRegularFile;
        disposition = OPEN_ALWAYS;  // a new file
    }
    HANDLE h = OpenToAppend(SystemName(path), disposition);
    if (h == INVALID_HANDLE_VALUE)
        return ErrnoOf(::GetLastError());
    LARGE_INTEGER size{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
        ::CloseHandle(h);
        return kNotRegularFile;
    }
    sizeAtOpen_ = static_cast<std::uint64_t>(size.QuadPart);
    endsMidLine_ = EndsMidLine(h, sizeAtOpen_);
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

long long AppendFile::WriteSome(const char* data, std::size_t n, int& error) {
    const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), data, want, &written, nullptr)) {
        error = ErrnoOf(::GetLastError());
        return -1;
    }
    return written;
}

void AppendFile::CloseHandle() {
    ::CloseHandle(AsHandle(handle_));
}

}  // namespace tervolt::base
