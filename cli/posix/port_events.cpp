// SPDX-License-Identifier: GPL-2.0-or-later
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "cli/jig/platform.h"

namespace tervolt::cli {

// Waits for activity on a descriptor and tests access to a node. Without a descriptor the wait is
// a plain sleep that returns false, which still paces a caller's loop.
bool WaitForPortEvent(int fd, std::chrono::milliseconds timeout) {
    if (fd < 0) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

bool NodeReady(const std::string& node) {
    return ::access(node.c_str(), R_OK | W_OK) == 0;
}

}  // namespace tervolt::cli
