// SPDX-License-Identifier: GPL-2.0-or-later
// On Windows the port is named by the system's own device names: "COM12" is
// a device as it stands, and so is "\\.\COM12" or any other path.
#include "ports/port_name.h"

namespace tervolt::ports {

bool IsDevicePath(std::string_view port) {
    if (port.find_first_of("/\\") != std::string_view::npos)
        return true;
    // COM1..COM6 are the operator's choices and go through [Ports].
    return IsComDeviceName(port) && ComNumber(port) == 0;
}

// A name that is no COM name, "ttyUSB0" say, names no port here.
std::optional<std::string> DeviceOfBareName(std::string_view) {
    return std::nullopt;
}

bool DiscoveryCanList(std::string_view) {
    return true;
}

}  // namespace tervolt::ports
