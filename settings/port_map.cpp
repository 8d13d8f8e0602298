// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt {

PortMap::PortMap() {
    for (int i = 0; i < kPortCount; ++i) devices_[i] = DefaultDevice(i + 1);
}

int PortMap::Number(std::string_view portName) {
    if (portName.size() != 4 || portName.substr(0, 3) != "COM")
        return 0;
    const char d = portName[3];
    if (d < '1' || d > '0' + kPortCount)
        return 0;
    return d - '0';
}

std::optional<std::string> PortMap::Resolve(std::string_view portName) const {
    const int n = Number(portName);
    if (n == 0)
        return std::nullopt;
    return devices_[n - 1];
}

void PortMap::Set(int number, std::string device) {
    if (number < 1 || number > kPortCount)
        return;
    devices_[number - 1] = std::move(device);
}

}  // namespace tervolt
