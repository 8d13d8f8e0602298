// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: O_PATH takes hold of what the name leads to without opening it, so
// no FIFO or device driver ever sees it; once it is known to be a regular
// file, that very file is opened through the held descriptor. A new file is
// made without waiting (O_NONBLOCK), so should a FIFO appear under the name
// meanwhile, the open cannot hang on it either, and it is looked at again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/unique_fd.h"
#include "base/append_file.h"

namespace tervolt::base {
namespace {

constexpr int kAppending = O_APPEND | O_CLOEXEC | O_NOCTTY;

// Read and write when the file may be read, so its last byte can be looked
// at; write only when it may not.
int ReopenToAppend(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | kAppending);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::open(name.c_str(), O_WRONLY | kAppending);
}

// The descriptor of a regular file for appending, or -1 with `error` set.
UniqueFd OpenExisting(int held, const std::string& path, int& error) {
    struct stat st {};
    if (::fstat(held, &st) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        return {};
    }
    UniqueFd fd(ReopenToAppend("/proc/self/fd/" + std::to_string(held)));
    if (!fd && errno == ENOENT) {
        // No /proc to reopen through: the name once more, without waiting
        // should a FIFO have been put there; looked at again below.
        fd.Reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | kAppending));
    }
    if (!fd)
        error = errno;
    return fd;
}

}  // namespace

int AppendFile::OpenHandle(const std::string& path) {
    int error = 0;
    UniqueFd fd;
    const UniqueFd held(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (held) {
        fd = OpenExisting(held.Get(), path, error);
    } else if (errno == ENOENT) {
        fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | kAppending, 0666));
        error = errno;
    } else {
        error = errno;
    }
    if (!fd)
        return error;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return kNotRegularFile;
    // Blocking writes from here on: a full pipe is not what this is for, and
    // a regular file never waits anyway.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    sizeAtOpen_ = static_cast<std::uint64_t>(st.st_size);
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd.Get(), &last, 1, st.st_size - 1) != 1)
        last = '\n';  // not readable: taken as whole
    endsMidLine_ = last != '\n';
    handle_ = fd.Release();
    return 0;
}

long long AppendFile::WriteSome(const char* data, std::size_t n, int& error) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, n);
    if (written < 0)
        error = errno;
    return written;
}

void AppendFile::CloseHandle() {
    ::close(static_cast<int>(handle_));
}

}  // namespace tervolt::base
