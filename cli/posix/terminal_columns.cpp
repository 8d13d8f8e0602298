// SPDX-License-Identifier: GPL-2.0-or-later
#include <sys/ioctl.h>

#include "cli/system/system.h"

namespace tervolt::cli {

// Gives the terminal's width, or 80 when fd is no terminal or reports zero columns.
std::size_t TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 80;
    return size.ws_col;
}

}  // namespace tervolt::cli
