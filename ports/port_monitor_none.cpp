// SPDX-License-Identifier: GPL-2.0-or-later
// No device events on this platform: the monitor never reports.

#include "ports/port_monitor.h"

namespace tervolt::ports {

struct PortMonitor::Impl {};

PortMonitor::PortMonitor() = default;
PortMonitor::~PortMonitor() = default;

int PortMonitor::Fd() const {
    return -1;
}

bool PortMonitor::TakeChanges() {
    return false;
}

}  // namespace tervolt::ports
