// SPDX-License-Identifier: GPL-2.0-or-later
// Port discovery on Linux: the tty subsystem as libudev sees it. Everything
// comes from sysfs attributes and the udev database, never from opening a
// device, so listing is harmless even for a port that is the console.

#include <cstdlib>
#include <sstream>

#include "ports/port_discovery.h"
#include "ports/udev_handles.h"

namespace tervolt::ports {
namespace {

std::string Text(const char* value) {
    return value ? std::string(value) : std::string();
}

std::vector<std::string> Links(udev_device* device) {
    std::vector<std::string> links;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(device)) {
        links.push_back(udev_list_entry_get_name(entry));
    }
    // Some databases carry the links only as the DEVLINKS property.
    if (links.empty()) {
        std::istringstream words(Text(udev_device_get_property_value(device, "DEVLINKS")));
        for (std::string link; words >> link;) links.push_back(link);
    }
    return links;
}

// The driver bound nearest to the tty: the usb-serial port, the ACM
// interface, the UART's platform or PnP device.
std::string NearestDriver(udev_device* device) {
    for (udev_device* p = udev_device_get_parent(device); p; p = udev_device_get_parent(p))
        if (const char* driver = udev_device_get_driver(p))
            return driver;
    return {};
}

std::optional<int> LatencyTimer(udev_device* device) {
    udev_device* port =
        udev_device_get_parent_with_subsystem_devtype(device, "usb-serial", nullptr);
    const char* value = port ? udev_device_get_sysattr_value(port, "latency_timer") : nullptr;
    if (!value)
        return std::nullopt;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (end == value || ms < 0 || ms > 255)
        return std::nullopt;
    return static_cast<int>(ms);
}

// Ids and names from the USB device the port belongs to; the udev
// properties stand in when sysfs does not have them.
void FillUsbDetails(udev_device* device, SerialPortInfo& info) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    const auto field = [&](const char* attribute, const char* property) {
        const char* value = usb ? udev_device_get_sysattr_value(usb, attribute) : nullptr;
        return value ? std::string(value) : Text(udev_device_get_property_value(device, property));
    };
    info.vendorId = field("idVendor", "ID_VENDOR_ID");
    info.productId = field("idProduct", "ID_MODEL_ID");
    info.manufacturer = field("manufacturer", "ID_VENDOR");
    info.product = field("product", "ID_MODEL");
    info.serial = field("serial", "ID_SERIAL_SHORT");
    info.latencyMs = LatencyTimer(device);
    info.modemManagerIgnores = Text(udev_device_get_property_value(device, "ID_MM_DEVICE_IGNORE")) == "1";
}

// The consoles the kernel writes to, as its tty "console" lists them; read
// through libudev like everything else here, so a test bed's sysfs answers.
std::string ActiveConsoles(struct udev* context) {
    const udev::Device console(udev_device_new_from_subsystem_sysname(context, "tty", "console"));
    return console ? Text(udev_device_get_sysattr_value(console.get(), "active")) : std::string();
}

std::optional<SerialPortInfo> Describe(udev_device* device, const std::string& consoles) {
    const char* name = udev_device_get_sysname(device);
    const auto kind = name ? KindOfTtyName(name) : std::nullopt;
    if (!kind)
        return std::nullopt;
    if (*kind == PortKind::OnBoard &&
        !ReportsUartType(udev_device_get_sysattr_value(device, "type")))
        return std::nullopt;
    SerialPortInfo info;
    info.kind = *kind;
    const char* node = udev_device_get_devnode(device);
    info.node = node ? node : "/dev/" + std::string(name);
    const auto links = Links(device);
    info.byId = ByIdLink(links);
    info.byPath = ByPathLink(links);
    info.idPath = Text(udev_device_get_property_value(device, "ID_PATH"));
    if (info.idPath.empty() && !info.byPath.empty())
        info.idPath = IdPathOfByPathLink(info.byPath);
    info.driver = NearestDriver(device);
    info.console = IsActiveConsole(consoles, name);
    if (info.IsAdapter())
        FillUsbDetails(device, info);
    return info;
}

}  // namespace

std::vector<SerialPortInfo> DiscoverSerialPorts() {
    std::vector<SerialPortInfo> ports;
    const udev::Context context(udev_new());
    if (!context)
        return ports;
    const udev::Enumerate enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return ports;
    const std::string consoles = ActiveConsoles(context.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const udev::Device device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device)
            continue;  // gone between the scan and now
        if (auto info = Describe(device.get(), consoles))
            ports.push_back(std::move(*info));
    }
    OrderForNumbering(ports);
    return ports;
}

}  // namespace tervolt::ports
