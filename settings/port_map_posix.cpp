// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt {

std::string PortMap::DefaultDevice(int number) {
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace tervolt
