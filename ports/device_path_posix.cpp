// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/port_name.h"

namespace tervolt::ports {

// A slash anywhere makes it a path; "ttyS0" has none and stays a bare name.
bool IsDevicePath(std::string_view port) {
    return port.find('/') != std::string_view::npos;
}

// Pseudo-terminals also live under /dev.
bool DiscoveryCanList(std::string_view device) {
    return device.starts_with("/dev/") && !device.starts_with("/dev/pts/");
}

std::optional<std::string> DeviceOfBareName(std::string_view name) {
    return "/dev/" + std::string(name);
}

}  // namespace tervolt::ports
