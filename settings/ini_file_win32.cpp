// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the file is read through a handle that lets others go on reading
// and writing it.
#include <windows.h>

#include "base/system_path_win32.h"
#include "settings/ini_file.h"

namespace tervolt::settings::ini {
namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace

FileText ReadFileText(const std::string& path) {
    Handle file(::CreateFileW(base::SystemName(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? ReadStatus::Missing : ReadStatus::Unreadable, {}};
    }
    // A device or a pipe under the name is no settings file (and a pipe is
    // never waited on).
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return {ReadStatus::Unreadable, {}};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size))
        return {ReadStatus::Unreadable, {}};
    if (size.QuadPart > static_cast<LONGLONG>(kMaxFileBytes))
        return {ReadStatus::TooLarge, {}};

    // The size said may be stale: reading stops one byte past the limit,
    // which is enough to know the file has grown too large.
    FileText result{ReadStatus::Read, {}};
    result.text.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[8192];
    while (result.text.size() <= kMaxFileBytes) {
        const std::size_t room = kMaxFileBytes + 1 - result.text.size();
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(room < sizeof buffer ? room : sizeof buffer);
        if (!::ReadFile(file.Get(), buffer, want, &got, nullptr))
            return {ReadStatus::Unreadable, {}};
        if (got == 0)
            return result;
        result.text.append(buffer, got);
    }
    return {ReadStatus::TooLarge, {}};
}

}  // namespace tervolt::settings::ini
