// SPDX-License-Identifier: GPL-2.0-or-later
#include <filesystem>
#include <system_error>

#include "settings/program_dir.h"
#include "settings/settings_file.h"

namespace tervolt::settings {

// Gives the current directory ending in "/"; a failed lookup sets `error` instead of throwing and
// gives empty text.
std::string ProgramDirFromCwd() {
    std::error_code error;
    const std::string dir = std::filesystem::current_path(error).string();
    return ProgramDirFromPosixCwd(error ? std::string() : dir);
}

}  // namespace tervolt::settings
