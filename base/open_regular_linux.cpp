// SPDX-License-Identifier: GPL-2.0-or-later
// Linux: O_PATH takes hold of what the name leads to without opening it, so
// no FIFO or device driver ever sees it; once it is known to be a regular
// file, that very file is opened through the held descriptor, whatever the
// name leads to by then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/open_regular.h"

namespace tervolt::base {
namespace {

// Closes without letting close() change the errno the caller reports.
void CloseKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

bool IsRegular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        errno = 0;
    return S_ISREG(st.st_mode);
}

}  // namespace

int OpenRegularFile(const std::string& path) {
    const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (held < 0)
        return -1;
    if (!IsRegular(held)) {
        CloseKeepingErrno(held);
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(held);
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // No /proc to reopen through: the name once more, without waiting
        // should a FIFO have been put there, and looked at again.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && !IsRegular(fd)) {
            CloseKeepingErrno(fd);
            fd = -1;
        }
    }
    CloseKeepingErrno(held);
    return fd;
}

}  // namespace tervolt::base
