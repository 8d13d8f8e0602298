// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the share mode of the open says it; a writer that holds the file
// makes the open fail with a sharing violation ("I/O error 32").
#include <windows.h>

#include "engine/run_error.h"
#include "engine/shared_read_file.h"
#include "engine/win32_error.h"

namespace tervolt {
namespace {

[[noreturn]] void ThrowLastError() {
    throw RunError(Win32FileErrorText(::GetLastError()));
}

HANDLE AsHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

SharedReadFile::SharedReadFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(::CreateFileA(path.c_str(), GENERIC_READ,
                                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr))) {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE)
        ThrowLastError();
}

SharedReadFile::~SharedReadFile() {
    ::CloseHandle(AsHandle(handle_));
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t n) {
    DWORD got = 0;
    const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    if (!::ReadFile(AsHandle(handle_), buffer, want, &got, nullptr))
        ThrowLastError();
    return got;
}

}  // namespace tervolt
