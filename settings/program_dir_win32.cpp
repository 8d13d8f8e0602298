// SPDX-License-Identifier: GPL-2.0-or-later
#include <windows.h>

#include "base/system_path_win32.h"
#include "settings/program_dir.h"
#include "settings/settings_file.h"

namespace tervolt::settings {

std::string ProgramDirFromCwd() {
    // The UTF-16 form, as every other name of the program reaches the
    // system: both programs then look for one tervolt.ini in any folder.
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0)
        return {};
    std::wstring dir(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, dir.data());
    if (length == 0 || length >= needed)
        return {};
    dir.resize(length);
    const std::optional<std::string> text = base::NameText(dir);
    return text ? ProgramDirFromWindowsCwd(*text) : std::string();
}

}  // namespace tervolt::settings
