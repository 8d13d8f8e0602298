// SPDX-License-Identifier: GPL-2.0-or-later
// Port discovery where the platform offers none: nothing is found, so only
// the "Ports" section of the settings file leads anywhere.

#include "ports/port_discovery.h"

namespace tervolt::ports {

std::vector<SerialPortInfo> DiscoverSerialPorts() {
    return {};
}

}  // namespace tervolt::ports
