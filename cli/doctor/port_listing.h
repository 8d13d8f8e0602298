// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What --list-ports prints: the ports found as a table, then what each of
// COM1 to COM6 leads to (a "Ports" entry of the settings file or the port
// of that number), and a word about FTDI latency timers that slow every
// exchange.

#include <string>
#include <vector>

#include "ports/port_discovery.h"
#include "settings/port_map.h"

namespace tervolt::cli {

std::string PortListing(const std::vector<ports::SerialPortInfo>& found,
                        const settings::PortMap& ports);

}  // namespace tervolt::cli
