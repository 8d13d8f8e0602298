// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/path_parts.h"
#include "settings/settings_file.h"

namespace tervolt::settings {

std::string NamePart(const std::string& path) {
    return WindowsNamePart(path);
}

std::string DirectoryPart(const std::string& path) {
    return WindowsDirectoryPart(path);
}

}  // namespace tervolt::settings
