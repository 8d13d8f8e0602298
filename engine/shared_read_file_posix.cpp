// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: an advisory shared lock (flock) is what writers that lock the file
// wait for.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/run_error.h"
#include "engine/shared_read_file.h"

namespace tervolt {
namespace {

[[noreturn]] void ThrowFileError(int error) {
    throw RunError(FileErrorText(error));
}

}  // namespace

SharedReadFile::SharedReadFile(const std::string& path)
    : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
    if (handle_ < 0)
        ThrowFileError(errno);
    if (::flock(static_cast<int>(handle_), LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        ::close(static_cast<int>(handle_));
        ThrowFileError(error);
    }
}

SharedReadFile::~SharedReadFile() {
    ::close(static_cast<int>(handle_));
}

std::size_t SharedReadFile::Read(char* buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            ThrowFileError(errno);
    }
}

}  // namespace tervolt
