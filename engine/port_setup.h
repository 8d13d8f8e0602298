// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opening the serial port for a download, step by step, each failure with its
// own box.

#include <string>

#include "engine/operator.h"
#include "engine/texts.h"
#include "serial/serial_port.h"

namespace tervolt::engine {

// Opens `device` on `port` and configures it for `baud` 8-N-1 with the
// exchange timeouts and both modem lines off, telling `op` which step
// failed. The port stays held after a later step fails; closing it is the
// caller's.
bool OpenCom(serial::SerialPort& port, Operator& op, const std::string& device, unsigned baud);

// The same steps after the open, on a port that is open already (a second
// download from a console that kept it): nothing is closed and reopened.
bool ConfigureCom(serial::SerialPort& port, Operator& op, unsigned baud);

}  // namespace tervolt::engine
