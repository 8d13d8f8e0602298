// SPDX-License-Identifier: GPL-2.0-or-later
// On Windows the port is named by the system's own device names: "COM12" is
// a device as it stands, and so is "\\.\COM12" or any other path.
#include "cli/options.h"
#include "settings/port_lookup.h"

namespace tervolt::cli {
namespace {

// "COM" and a number from 1, in any case, as Windows takes device names.
bool IsComName(std::string_view port) {
    if (port.size() < 4 || port.size() > 6 || port[3] == '0')
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((port[i] & ~0x20) != "COM"[i])
            return false;
    }
    return port.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

}  // namespace

bool IsDevicePath(std::string_view port) {
    if (port.find_first_of("/\\") != std::string_view::npos)
        return true;
    // COM1..COM6 are the operator's choices and go through [Ports].
    return IsComName(port) && ComNumber(port) == 0;
}

}  // namespace tervolt::cli
