// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's adapter known again when it comes back (--reconnect): a USB
// adapter pulled out, or a board whose own USB port resets, is plugged in
// again under whatever node the kernel gives it, so it is known by its USB
// serial number, or by the slot it sits in when it reports none.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_discovery.h"
#include "ports/port_monitor.h"

namespace tervolt::cli {

// What the console's texts say as its adapter goes and comes back.
inline constexpr char kAdapterAway[] = "the device went away; waiting for it";
inline constexpr char kAdapterBack[] = "back on ";

// Who the console's adapter is.
struct AdapterMark {
    std::string device;  // the name the console opened
    std::string serial;  // its USB serial number, empty when it reports none
    std::string idPath;  // its slot (udev's ID_PATH), empty when unknown
};

// The mark of `device` as `ports` show it; a device they do not list (a
// pseudo-terminal, a network port) is known by its name alone.
AdapterMark MarkAdapter(const std::string& device, const std::vector<ports::SerialPortInfo>& ports);

// The node to open for the adapter among `ports`: the one with its serial
// number, or without one, the one in its slot; its name when it was known by
// the name alone (whether it is back, only an open can tell). None while it
// is not there.
std::optional<std::string> FindAdapter(const AdapterMark& mark,
                                       const std::vector<ports::SerialPortInfo>& ports);

// Waits for the adapter: device events when the system gives them, and a
// look at the list now and then in any case, since an event may have come
// before the wait began.
class AdapterWait {
public:
    explicit AdapterWait(AdapterMark mark) : mark_(std::move(mark)) {}

    // Waits at most `wait`, then the node to open when the adapter is back
    // and may be opened; none yet.
    std::optional<std::string> Look(std::chrono::milliseconds wait);

private:
    using Clock = std::chrono::steady_clock;

    AdapterMark mark_;
    ports::PortMonitor monitor_;
    Clock::time_point lastLook_{};
};

}  // namespace tervolt::cli
