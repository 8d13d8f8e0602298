// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opening a port by the name the user gave: a device path, a Windows COMn
// already resolved to its device, or a port on another machine
// ("rfc2217://HOST:PORT", "tcp://HOST:PORT", serial/network_name.h). This is the one place that
// decides which transport a name leads to; the engine and the console get a SerialPort and never
// know which one it is.

#include <memory>
#include <string>

#include "serial/serial_port.h"

namespace tervolt::serial {

// Why a name gave no port: the system's error code (errno, or GetLastError()
// on Windows), as SerialPort::LastError() tells it, and for what that code
// cannot say (a server that could not be reached, or refused), the reason
// in words, as SerialPort::LastReason() tells it.
struct PortRefusal {
    int error = 0;
    std::string reason;
};

// Either an open port or the refusal, never both.
struct OpenedPort {
    std::unique_ptr<SerialPort> port;
    PortRefusal refusal;
};

// Opens the port `name` leads to, exclusively, not yet configured.
OpenedPort OpenPortNamed(const std::string& name);

}  // namespace tervolt::serial
