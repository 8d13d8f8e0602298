// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: a file of a fresh name in the temporary directory, opened with
// FILE_FLAG_DELETE_ON_CLOSE so that the system removes it however the
// program ends. The names are UTF-16 throughout: the temporary directory
// lies under the user's folder, whose name may hold any character.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/system/system.h"

namespace tervolt::cli {

std::FILE* OpenSpoolFile() {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, dir);
    if (length == 0 || length > MAX_PATH || ::GetTempFileNameW(dir, L"tvw", 0, name) == 0)
        return nullptr;
    HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ::DeleteFileW(name);
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "w+b");
    if (!file)
        ::_close(fd);
    return file;
}

}  // namespace tervolt::cli
