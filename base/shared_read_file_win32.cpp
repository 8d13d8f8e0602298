// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the share mode of the open says it; a writer that holds the file
// makes the open fail with a sharing violation ("I/O error 32"). A file is
// its volume's serial number and its index on that volume.
#include <windows.h>

#include <cerrno>

#include "base/file_error.h"
#include "base/shared_read_file.h"
#include "base/system_path_win32.h"
#include "base/win32_error.h"

namespace tervolt::base {
namespace {

[[noreturn]] void ThrowError(DWORD error) {
    throw FileError(Win32FileErrorText(error));
}

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// CON, NUL, COM1 and the like name devices in every directory and with any
// extension (C:\x\com1.hex is the port COM1); paths that start with \\.\ or
// \\?\ may name devices too. None of them is ever opened as a file.
bool NamesADevice(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0)
        return true;
    const auto cut = path.find_last_of("\\/:");
    std::string base = path.substr(cut == std::string::npos ? 0 : cut + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Looks the name up in its directory without opening anything: a device
// name (CON, NUL, COM1, ...) is in no directory, so it is never opened, nor
// is a pattern taken for the files it matches. A name that ends in a
// separator can only be a directory.
bool LooksRegular(const std::string& path, DWORD& error) {
    if (path.find_first_of("*?") != std::string::npos) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    if (NamesADevice(path)) {
        error = ERROR_SUCCESS;
        return false;
    }
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        const DWORD attributes = ::GetFileAttributesW(SystemName(path).c_str());
        error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
        return false;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(SystemName(path).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        // Told as not there, although no file system could hold it.
        if (TooLongForTheSystem(path))
            error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    ::FindClose(find);
    error = ERROR_SUCCESS;
    return !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IdentityOf(HANDLE h, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

// A path that is no regular file, yet something: a directory, unless a
// device's name.
bool NamesADirectory(const std::string& path) {
    if (NamesADevice(path))
        return false;
    const DWORD attributes = ::GetFileAttributesW(SystemName(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The C library's errno for a system error, as its own stat() would set it,
// so that a message reads as the standard tools' do.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        // Longer than the system takes (a name past 255 characters, or a
        // whole path past 32,767): not a file that is missing.
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
            return ENOMEM;
        default:
            return EINVAL;
    }
}

}  // namespace

SharedReadFile::SharedReadFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    DWORD error = ERROR_SUCCESS;
    if (!LooksRegular(path, error)) {
        if (error != ERROR_SUCCESS)
            ThrowError(error);
        return;  // a directory
    }
    HANDLE h = ::CreateFileW(SystemName(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowError(::GetLastError());
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return;
    }
    if (!IdentityOf(h, identity_)) {
        error = ::GetLastError();
        ::CloseHandle(h);
        ThrowError(error);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

SharedReadFile::~SharedReadFile() {
    if (IsOpen())
        ::CloseHandle(AsHandle(handle_));
}

bool SharedReadFile::IsOpen() const {
    return AsHandle(handle_) != INVALID_HANDLE_VALUE;
}

std::int64_t SharedReadFile::Size() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &size))
        return 0;
    return size.QuadPart;
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t n) {
    if (!IsOpen())
        return 0;
    DWORD got = 0;
    const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    if (!::ReadFile(AsHandle(handle_), buffer, want, &got, nullptr))
        ThrowError(::GetLastError());
    return got;
}

std::optional<FileIdentity> RegularFileAt(const std::string& path, NotRegular* why) {
    DWORD error = ERROR_SUCCESS;
    if (!LooksRegular(path, error)) {
        if (why)
            *why = error != ERROR_SUCCESS ? NotRegular{.error = ErrnoOf(error)}
                                          : NotRegular{.directory = NamesADirectory(path)};
        return std::nullopt;
    }
    // No access asked for: only the file's information is wanted, and a
    // writer holding the file does not stand in the way.
    HANDLE h = ::CreateFileW(SystemName(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (why)
            *why = NotRegular{.error = ErrnoOf(::GetLastError())};
        return std::nullopt;
    }
    FileIdentity identity;
    const bool known = ::GetFileType(h) == FILE_TYPE_DISK && IdentityOf(h, identity);
    ::CloseHandle(h);
    if (!known)
        return std::nullopt;
    return identity;
}

}  // namespace tervolt::base
