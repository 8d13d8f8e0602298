// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a port name leads: a "Ports" entry of the settings file when there
// is one, otherwise the discovered port of that number. The command line
// also takes "auto" (the one adapter plugged in), a device path, or a
// kernel name such as ttyUSB0.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/refusal.h"
#include "ports/port_discovery.h"
#include "ports/port_name.h"

namespace tervolt::ports {

// Whether `name` asks for the one adapter ("auto", in any case).
bool IsAutoPort(std::string_view name);

// The device `name` leads to, or why it leads nowhere ("COM3: no such port
// (2 found: ...)"). `mapped` is the "Ports" entry for the name's number, when the settings
// file has one; `found` the discovered ports in numbering order.
base::Result<std::string> LookUpPort(std::string_view name,
                                     const std::optional<std::string>& mapped,
                                     const std::vector<SerialPortInfo>& found);

// What COMn (1..6) leads to, in words: "COM1: /dev/ttyUSB0, FT232R USB
// UART, serial A50285BI", or "no device".
std::string DescribeComPort(int number, const std::optional<std::string>& mapped,
                            const std::vector<SerialPortInfo>& found);

}  // namespace tervolt::ports
