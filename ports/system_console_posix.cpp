// SPDX-License-Identifier: GPL-2.0-or-later
// Linux lists the consoles the kernel writes to in the tty "console"'s
// "active" attribute; a system without it lists none.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ports/system_console.h"

namespace tervolt::ports {
namespace {

// The kernel name of a node directly under /dev, else empty.
std::string NodeName(const std::filesystem::path& path) {
    return path.parent_path() == "/dev" ? path.filename().string() : std::string();
}

std::string ReadActive(const std::string& sysfs) {
    std::ifstream in(sysfs + "/class/tty/console/active");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The node names along the links from `path` (a by-id name, a link of
// one's own), `path` itself first: read link by link, so only names are
// looked at, and a chain that does not end is given up.
std::vector<std::string> NamesAlongLinks(std::filesystem::path path) {
    std::vector<std::string> names;
    for (int hop = 0; hop < 16; ++hop) {
        if (std::string name = NodeName(path); !name.empty())
            names.push_back(std::move(name));
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
            break;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            break;
        path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
    }
    return names;
}

}  // namespace

std::optional<std::string> SystemConsoleName(const std::string& device, const std::string& sysfs) {
    const auto names = NamesAlongLinks(std::filesystem::path(device).lexically_normal());
    if (names.empty())
        return std::nullopt;
    return ConsoleAmong(names, ReadActive(sysfs));
}

}  // namespace tervolt::ports
