// SPDX-License-Identifier: GPL-2.0-or-later
// The file's directory watched with ReadDirectoryChangesW, overlapped, so
// the wait sleeps on an event until the system has a change to tell; the
// changes of the file's own name wake it.
#include "base/file_watch.h"

#include <windows.h>

#include <string>
#include <thread>

#include "base/system_path.h"
#include "base/system_path_win32.h"

namespace tervolt::base {
namespace {

// The folder of a full name: "C:\" at a drive's root, since "C:" names the
// drive's working folder instead.
std::string FolderOf(const std::string& full) {
    const std::size_t cut = full.find_last_of("\\/");
    if (cut == std::string::npos)
        return ".";
    std::string folder = full.substr(0, cut);
    if (folder.ends_with(':'))
        folder += '\\';
    return folder;
}

}  // namespace

struct FileWatch::Impl {
    std::filesystem::path file;
    std::wstring name;
    HANDLE dir = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[16384];
    bool pending = false;
    FileStamp stamp;

    ~Impl() {
        if (dir != INVALID_HANDLE_VALUE) {
            ::CancelIo(dir);
            if (pending) {
                DWORD ignored = 0;
                ::GetOverlappedResult(dir, &overlapped, &ignored, TRUE);
            }
            ::CloseHandle(dir);
        }
        if (event)
            ::CloseHandle(event);
    }

    bool Arm() {
        overlapped = {};
        overlapped.hEvent = event;
        constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
        pending = ::ReadDirectoryChangesW(dir, buffer, sizeof buffer, FALSE, kFilter, nullptr,
                                          &overlapped, nullptr) != 0;
        return pending;
    }

    // The changes told; true when one is about the file (or the buffer
    // overflowed, when anything may have happened).
    bool Take(DWORD bytes) {
        if (bytes == 0)
            return true;
        bool ours = false;
        for (DWORD at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
            const std::wstring changed(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (::CompareStringOrdinal(changed.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL)
                ours = true;
            if (info->NextEntryOffset == 0)
                return ours;
            at += info->NextEntryOffset;
        }
    }
};

FileWatch::FileWatch(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    // Made full by the system's rules, as every name is: mingw's
    // std::filesystem::absolute takes a "\\?\" name apart.
    const std::string full = base::FullPath(base::PathText(file));
    const std::string folder = FolderOf(full);
    impl_->file = base::SystemPath(full);
    impl_->name = base::WideName(full.substr(full.find_last_of("\\/") + 1));
    impl_->stamp = StampOf(impl_->file);
    impl_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl_->event)
        return;
    impl_->dir =
        ::CreateFileW(base::SystemName(folder).c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (impl_->dir != INVALID_HANDLE_VALUE && !impl_->Arm()) {
        ::CloseHandle(impl_->dir);
        impl_->dir = INVALID_HANDLE_VALUE;
    }
}

FileWatch::~FileWatch() = default;

bool FileWatch::Notifies() const {
    return impl_->dir != INVALID_HANDLE_VALUE;
}

std::intptr_t FileWatch::Handle() const {
    if (impl_->dir == INVALID_HANDLE_VALUE)
        return -1;
    return reinterpret_cast<std::intptr_t>(impl_->event);
}

bool FileWatch::Wait(std::chrono::milliseconds timeout) {
    if (impl_->dir == INVALID_HANDLE_VALUE) {
        std::this_thread::sleep_for(timeout);
        const FileStamp now = StampOf(impl_->file);
        const bool changed = !(now == impl_->stamp);
        impl_->stamp = now;
        return changed;
    }
    bool ours = false;
    for (DWORD wait = static_cast<DWORD>(timeout.count());; wait = 0) {
        if (::WaitForSingleObject(impl_->event, wait) != WAIT_OBJECT_0)
            return ours;
        DWORD bytes = 0;
        impl_->pending = false;
        if (::GetOverlappedResult(impl_->dir, &impl_->overlapped, &bytes, FALSE))
            ours = impl_->Take(bytes) || ours;
        ::ResetEvent(impl_->event);
        if (!impl_->Arm())
            return true;
    }
}

}  // namespace tervolt::base
