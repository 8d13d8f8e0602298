// SPDX-License-Identifier: GPL-2.0-or-later
// On Windows the port is named by the system's own device names: "COM12" is
// a device as it stands, and so is "\\.\COM12" or any other path.
#include "cli/options.h"
#include "settings/port_map.h"

namespace tervolt::cli {
namespace {

bool IsComName(std::string_view port) {
    if (port.size() < 4 || port.size() > 6 || port.substr(0, 3) != "COM" || port[3] == '0')
        return false;
    for (const char c : port.substr(3)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

bool IsDevicePath(std::string_view port) {
    if (port.find_first_of("/\\") != std::string_view::npos)
        return true;
    // COM1..COM6 are the operator's choices and go through [Ports].
    return IsComName(port) && PortMap::Number(port) == 0;
}

}  // namespace tervolt::cli
