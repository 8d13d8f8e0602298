// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/path_parts.h"

#include <string_view>

namespace tervolt::settings {
namespace {

bool IsWindowsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Whether `head` is "\\server\share" (either separator): the root of a
// network path, which like "C:\" needs its closing separator to be one.
bool IsShareRoot(std::string_view head) {
    if (head.size() < 5 || !IsWindowsSeparator(head[0]) || !IsWindowsSeparator(head[1]))
        return false;
    int separators = 0;
    std::size_t lastSeparator = 0;
    for (std::size_t i = 2; i < head.size(); ++i) {
        if (IsWindowsSeparator(head[i])) {
            ++separators;
            lastSeparator = i;
        }
    }
    // One separator between two names that are not empty.
    return separators == 1 && lastSeparator > 2 && lastSeparator + 1 < head.size();
}

// Whether the separator at `at` closes a root and so stays in the directory.
bool KeepsSeparator(const std::string& path, std::size_t at) {
    if (at == 0)
        return true;
    const char before = path[at - 1];
    return before == ':' || IsWindowsSeparator(before) ||
           IsShareRoot(std::string_view(path).substr(0, at));
}

}  // namespace

std::string PosixNamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PosixDirectoryPart(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0 || path[slash - 1] == '/')
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string WindowsNamePart(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WindowsDirectoryPart(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    if (cut == std::string::npos)
        return {};
    if (path[cut] == ':' || KeepsSeparator(path, cut))
        return path.substr(0, cut + 1);
    return path.substr(0, cut);
}

}  // namespace tervolt::settings
