// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/port_map.h"

namespace tervolt::settings {

// The settings file and the window's list spell the six in upper case only.
int PortMap::Number(std::string_view portName) {
    return portName.starts_with("COM") ? ports::ComNumber(portName) : 0;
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

}  // namespace tervolt::settings
