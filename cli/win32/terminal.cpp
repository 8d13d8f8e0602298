// SPDX-License-Identifier: GPL-2.0-or-later
// Windows has no SIGPIPE; a write to a closed pipe just fails. A console
// draws the bar once it is switched to virtual-terminal processing; an
// older console, a pipe or a file gets plain lines.
#include <windows.h>

#include "cli/system/system.h"

namespace tervolt::cli {

bool PrepareStandardOutput() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tervolt::cli
