// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/port_setup.h"

#include "serial/timeouts.h"

namespace tervolt::engine {

bool OpenCom(serial::SerialPort& port, Operator& op, const std::string& device, unsigned baud) {
    if (!port.Open(device)) {
        op.ShowBox(kOpenPortError);
        return false;
    }
    return ConfigureCom(port, op, baud);
}

bool ConfigureCom(serial::SerialPort& port, Operator& op, unsigned baud) {
    if (!port.ReadParameters()) {
        op.ShowBox(kReadParametersError);
        return false;
    }
    if (baud == 0 || !port.WriteParameters(baud)) {
        op.ShowBox(kWriteParametersError);
        return false;
    }
    // A real UART raises DTR and RTS on open; the reset pulse needs both off
    // until the download moves them. A pty has no modem lines, and the
    // results are not looked at.
    port.SetDtr(false);
    port.SetRts(false);
    if (!port.SetTimeouts(serial::kExchangeTimeouts)) {
        op.ShowBox(kSetTimeoutsError);
        return false;
    }
    if (!port.Purge()) {
        op.ShowBox(kClearBuffersError);
        return false;
    }
    return true;
}

}  // namespace tervolt::engine
