// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: an advisory shared lock (flock) is what writers that lock the file
// wait for; a file is its device and inode.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/run_error.h"
#include "engine/shared_read_file.h"

namespace tervolt {
namespace {

[[noreturn]] void ThrowFileError(int error) {
    throw RunError(FileErrorText(error));
}

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

SharedReadFile::SharedReadFile(const std::string& path) : handle_(-1) {
    // Looked at before opening, so a FIFO or a device is never opened at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        ThrowFileError(errno);
    if (!S_ISREG(st.st_mode))
        return;
    // O_NONBLOCK: should a FIFO be swapped in between the look and the open,
    // the open must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        ThrowFileError(errno);
    handle_ = fd;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        handle_ = -1;
        return;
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

std::optional<FileIdentity> RegularFileAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityOf(st);
}

}  // namespace tervolt
