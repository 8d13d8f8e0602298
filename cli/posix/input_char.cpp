// SPDX-License-Identifier: GPL-2.0-or-later
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system/system.h"

namespace tervolt::cli {

// Reads one character, waiting at most 100 ms so that the caller regains control regularly. A
// timeout or an interrupted call gives Nothing; end of input and other errors give Closed.
InputStep ReadInputChar(int fd, char& c) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0)
        return errno == EINTR ? InputStep::Nothing : InputStep::Closed;
    if (ready == 0)
        return InputStep::Nothing;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return InputStep::Nothing;
    return n <= 0 ? InputStep::Closed : InputStep::Char;
}

}  // namespace tervolt::cli
