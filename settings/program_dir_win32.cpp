// SPDX-License-Identifier: GPL-2.0-or-later
#include <windows.h>

#include "settings/program_dir.h"
#include "settings/settings_file.h"

namespace tervolt {

std::string ProgramDirFromCwd() {
    // The ANSI form, as every other path of the program is handled.
    const DWORD needed = ::GetCurrentDirectoryA(0, nullptr);
    if (needed == 0)
        return {};
    std::string dir(needed, '\0');
    const DWORD length = ::GetCurrentDirectoryA(needed, dir.data());
    if (length == 0 || length >= needed)
        return {};
    dir.resize(length);
    return ProgramDirFromWindowsCwd(dir);
}

}  // namespace tervolt
