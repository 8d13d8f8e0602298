// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the C library's descriptors sit on top of handles, and the serial
// port is opened as a handle of its own, so it can never take the place of
// a closed standard stream.
#include <io.h>

#include <climits>

#include "cli/system/system.h"

namespace tervolt::cli {

void ReopenClosedStandardDescriptors() {}

std::ptrdiff_t WriteToFd(int fd, const char* data, std::size_t n) {
    const unsigned int chunk = n > INT_MAX ? INT_MAX : static_cast<unsigned int>(n);
    return ::_write(fd, data, chunk);
}

}  // namespace tervolt::cli
