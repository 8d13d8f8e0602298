// SPDX-License-Identifier: GPL-2.0-or-later
// Device events on Linux: a libudev monitor on the tty subsystem, fed by
// udev once it has made the device's node and links.

#include "ports/port_discovery.h"
#include "ports/port_monitor.h"
#include "ports/udev_handles.h"

namespace tervolt::ports {

struct PortMonitor::Impl {
    udev::Context context{udev_new()};
    udev::Monitor monitor;
};

PortMonitor::PortMonitor() : impl_(std::make_unique<Impl>()) {
    if (!impl_->context)
        return;
    udev::Monitor monitor(udev_monitor_new_from_netlink(impl_->context.get(), "udev"));
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0)
        return;
    impl_->monitor = std::move(monitor);
}

PortMonitor::~PortMonitor() = default;

int PortMonitor::Fd() const {
    return impl_->monitor ? udev_monitor_get_fd(impl_->monitor.get()) : -1;
}

bool PortMonitor::TakeChanges() {
    if (!impl_->monitor)
        return false;
    bool changed = false;
    // The monitor's socket does not block: receiving ends when it is empty.
    while (const udev::Device device{udev_monitor_receive_device(impl_->monitor.get())}) {
        const char* name = udev_device_get_sysname(device.get());
        changed = changed || (name && KindOfTtyName(name));
    }
    return changed;
}

}  // namespace tervolt::ports
