// SPDX-License-Identifier: GPL-2.0-or-later
// Windows writes no kernel messages to a serial port and waits for no login
// on one: no COM port is the system's console.
#include "ports/system_console.h"

namespace tervolt::ports {

std::optional<std::string> SystemConsoleName(const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace tervolt::ports
