// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the width of the console window the output goes to.
#include <io.h>
#include <windows.h>

#include "cli/system/system.h"

namespace tervolt::cli {

std::size_t TerminalColumns(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info))
        return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

}  // namespace tervolt::cli
