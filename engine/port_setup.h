// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opening the serial port for a download, step by step, each failure with its
// own box.

#include <string>

#include "engine/operator.h"
#include "engine/serial_port.h"

namespace tervolt {

// Two of the steps' boxes, which a front end also shows before any open:
// a port name that leads nowhere ends as an open would, a speed that is no
// number as the write of the parameters would.
inline constexpr char kOpenPortError[] = "Open port error !";
inline constexpr char kWriteParametersError[] = "Write port parameters error !";

// Opens `device` on `port` and configures it for `baud` 8-N-1 with the
// exchange timeouts and both modem lines off, telling `op` which step
// failed. The port stays held after a later step fails; closing it is the
// caller's.
bool OpenCom(SerialPort& port, Operator& op, const std::string& device, unsigned baud);

}  // namespace tervolt
