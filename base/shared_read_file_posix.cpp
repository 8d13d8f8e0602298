// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: an advisory shared lock (flock) is what writers that lock the file
// wait for; a file is its device and inode.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_error.h"
#include "base/open_regular.h"
#include "base/shared_read_file.h"

namespace tervolt::base {
namespace {

[[noreturn]] void ThrowFileError(int error) {
    throw FileError(FileErrorText(error));
}

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

SharedReadFile::SharedReadFile(const std::string& path) : handle_(-1) {
    // A FIFO or a device is never opened at all, not even between a look
    // at the name and the open.
    const int fd = OpenRegularFile(path);
    if (fd < 0) {
        if (errno != 0)
            ThrowFileError(errno);
        return;
    }
    handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        handle_ = -1;
        ThrowFileError(error);
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(error);
    }
    identity_ = IdentityOf(st);
}

SharedReadFile::~SharedReadFile() {
    if (IsOpen())
        ::close(Fd(handle_));
}

bool SharedReadFile::IsOpen() const {
    return handle_ >= 0;
}

std::int64_t SharedReadFile::Size() const {
    struct stat st {};
    if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t n) {
    if (!IsOpen())
        return 0;
    for (;;) {
        const ssize_t got = ::read(Fd(handle_), buffer, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            ThrowFileError(errno);
    }
}

std::optional<FileIdentity> RegularFileAt(const std::string& path, NotRegular* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (why)
            *why = NotRegular{.error = errno};
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = NotRegular{.directory = S_ISDIR(st.st_mode)};
        return std::nullopt;
    }
    return IdentityOf(st);
}

}  // namespace tervolt::base
