// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the jig needs of its system while it waits for adapters: a wait on
// the port monitor's descriptor (POSIX), or a plain pause where there is
// none to wait on (Windows, whose list is read again each time), and
// whether a new node may be opened yet (udev may still be setting its
// owner and mode when the event arrives).

#include <chrono>
#include <string>

namespace tervolt::cli {

// Waits until `fd` is readable or `timeout` passes; true when readable.
// With no descriptor (-1) it only lets the time pass.
bool WaitForPortEvent(int fd, std::chrono::milliseconds timeout);

// Whether this process may read and write the device at `node` now.
bool NodeReady(const std::string& node);

}  // namespace tervolt::cli
