// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tells when serial ports come or go, for a window that shows what each
// port name leads to. It hands out a descriptor to watch in an event loop;
// when it is readable, TakeChanges says whether a serial port was among the
// events waiting. Nothing is polled.

#include <memory>

namespace tervolt::ports {

class PortMonitor {
public:
    // Starts listening. Where the platform has no device events, Fd() is -1
    // and nothing is ever reported.
    PortMonitor();
    ~PortMonitor();
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    int Fd() const;

    // Reads every event waiting (without blocking); true when one of them
    // was a serial port added, removed or changed.
    bool TakeChanges();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tervolt::ports
