// SPDX-License-Identifier: GPL-2.0-or-later
// The file's directory watched with inotify: the events of the file's own
// name (written and closed, moved onto, created, removed) wake the wait;
// poll() sleeps until then, so an idle watch costs nothing.
#include "base/file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace tervolt::base {

struct FileWatch::Impl {
    std::filesystem::path file;
    std::string name;
    int fd = -1;
    FileStamp stamp;  // when inotify cannot be had

    ~Impl() {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads every event waiting; true when one is about the file.
    bool TakeEvents() {
        alignas(inotify_event) char buffer[8192];
        bool ours = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return ours;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // IN_Q_OVERFLOW carries no name: anything may have happened.
                if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && name == event->name))
                    ours = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
};

FileWatch::FileWatch(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    impl_->file = std::filesystem::absolute(file);
    impl_->name = impl_->file.filename().string();
    impl_->stamp = StampOf(impl_->file);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    const std::string dir = impl_->file.parent_path().string();
    // IN_CLOSE_WRITE rather than IN_MODIFY: a file written in many pieces
    // wakes the wait once, when its writer is done with it.
    constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                    IN_MOVED_FROM | IN_MODIFY | IN_ATTRIB;
    if (::inotify_add_watch(fd, dir.c_str(), kMask) < 0) {
        ::close(fd);
        return;
    }
    impl_->fd = fd;
}

FileWatch::~FileWatch() = default;

bool FileWatch::Notifies() const {
    return impl_->fd >= 0;
}

std::intptr_t FileWatch::Handle() const {
    return impl_->fd;
}

bool FileWatch::Wait(std::chrono::milliseconds timeout) {
    if (impl_->fd < 0) {
        std::this_thread::sleep_for(timeout);
        const FileStamp now = StampOf(impl_->file);
        const bool changed = !(now == impl_->stamp);
        impl_->stamp = now;
        return changed;
    }
    pollfd waiting{impl_->fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    return ready > 0 && impl_->TakeEvents();
}

}  // namespace tervolt::base
