// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/adapter_return.h"

#include "cli/jig/platform.h"

namespace tervolt::cli {
namespace {

// How often the list is read again without an event: seldom, as events do
// the work where there are any; often enough where there are none.
constexpr std::chrono::milliseconds kLookAgain{1000};

// Known by its name alone: whether it is back only an open can tell.
bool Listed(const AdapterMark& mark) {
    return !mark.serial.empty() || !mark.idPath.empty();
}

}  // namespace

AdapterMark MarkAdapter(const std::string& device,
                        const std::vector<ports::SerialPortInfo>& ports) {
    AdapterMark mark{device, {}, {}};
    if (const ports::SerialPortInfo* port = FindPort(device, ports)) {
        mark.serial = port->serial;
        mark.idPath = port->idPath;
    }
    return mark;
}

std::optional<std::string> FindAdapter(const AdapterMark& mark,
                                       const std::vector<ports::SerialPortInfo>& ports) {
    if (!Listed(mark))
        return mark.device;
    for (const auto& port : ports) {
        const bool same =
            !mark.serial.empty() ? port.serial == mark.serial : port.idPath == mark.idPath;
        if (same)
            return port.node;
    }
    return std::nullopt;
}

std::optional<std::string> AdapterWait::Look(std::chrono::milliseconds wait) {
    const bool event = WaitForPortEvent(monitor_.Fd(), wait) && monitor_.TakeChanges();
    if (!event && Clock::now() - lastLook_ < kLookAgain)
        return std::nullopt;
    lastLook_ = Clock::now();
    auto node = FindAdapter(mark_, ports::DiscoverPortsFor(mark_.device));
    if (!node || (Listed(mark_) && !NodeReady(*node)))
        return std::nullopt;
    return node;
}

}  // namespace tervolt::cli
