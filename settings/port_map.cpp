// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt {

int PortMap::Number(std::string_view portName) {
    if (portName.size() != 4 || portName.substr(0, 3) != "COM")
        return 0;
    const char d = portName[3];
    if (d < '1' || d > '0' + kPortCount)
        return 0;
    return d - '0';
}

std::optional<std::string> PortMap::Resolve(std::string_view portName) const {
    const int number = Number(portName);
    if (auto mapped = Mapped(number))
        return mapped;
    return number == 0 ? std::nullopt : DefaultDevice(number);
}

void PortMap::Set(int number, std::string device) {
    if (number < 1 || number > kPortCount)
        return;
    devices_[static_cast<std::size_t>(number - 1)] = std::move(device);  // checked above
}

std::optional<std::string> PortMap::Mapped(int number) const {
    if (number < 1 || number > kPortCount)
        return std::nullopt;
    return devices_[static_cast<std::size_t>(number - 1)];  // checked above
}

}  // namespace tervolt
