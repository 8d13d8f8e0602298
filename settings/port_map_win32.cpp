// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt::settings {

// On Windows a port name is the port's own device name.
std::optional<std::string> PortMap::DefaultDevice(int number) {
    return "COM" + std::to_string(number);
}

}  // namespace tervolt::settings
