// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt::settings {

// The machine's own ports are found by looking (port_discovery.h).
std::optional<std::string> PortMap::DefaultDevice(int) {
    return std::nullopt;
}

}  // namespace tervolt::settings
