// SPDX-License-Identifier: GPL-2.0-or-later
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/typed_input.h"

namespace tervolt::cli {

bool IsTypingTerminal(int in) {
    return ::isatty(in) == 1;
}

bool ReadTypedLine(int in, const std::function<bool()>& interrupted, std::string& line) {
    line.clear();
    for (;;) {
        // Watched with a short limit, since a blocked read would only be
        // restarted after Ctrl-C.
        if (interrupted && interrupted())
            return false;
        pollfd p{in, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(in, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

}  // namespace tervolt::cli
