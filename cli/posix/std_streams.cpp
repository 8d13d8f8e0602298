// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system/system.h"

namespace tervolt::cli {

void ReopenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one just found closed.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);  // cannot happen while lower ones are open
    }
}

std::ptrdiff_t WriteToFd(int fd, const char* data, std::size_t n) {
    return ::write(fd, data, n);
}

}  // namespace tervolt::cli
