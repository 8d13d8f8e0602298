// SPDX-License-Identifier: GPL-2.0-or-later
// Port discovery on Windows: the COM-port interfaces SetupAPI knows, with
// what the device and its driver say of themselves, then the names under
// HARDWARE\DEVICEMAP\SERIALCOMM that no such interface gave (ports of
// drivers that register no interface). Everything comes from the registry;
// no port is opened.

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <type_traits>

#include "ports/port_discovery.h"
#include "ports/port_name.h"

namespace tervolt::ports {
namespace {

// GUID_DEVINTERFACE_COMPORT, spelled out so that no GUID library is needed.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

struct DeviceListCloser {
    void operator()(void* set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using DeviceList = std::unique_ptr<std::remove_pointer_t<HDEVINFO>, DeviceListCloser>;

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

Key OpenKey(HKEY key) {
    return Key(key == INVALID_HANDLE_VALUE ? nullptr : key);
}

// A REG_SZ value, or empty when there is none or it is of another type.
std::string StringValue(HKEY key, const char* name) {
    char text[512] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(text, ::strnlen(text, size));
}

std::optional<DWORD> NumberValue(HKEY key, const char* name) {
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// A text property of the device; for a list (the hardware ids) its first entry.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    char text[1024] = {};
    if (!::SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr,
                                             reinterpret_cast<BYTE*>(text), sizeof text - 2,
                                             nullptr))
        return {};
    return text;
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    char text[512] = {};
    if (!::SetupDiGetDeviceInstanceIdA(set, &device, text, sizeof text, nullptr))
        return {};
    return text;
}

// The device's own key ("Device Parameters") holds the COM name the port
// got, and for an FTDI port its latency timer.
std::optional<SerialPortInfo> Describe(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const Key key = OpenKey(
        ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    if (!key)
        return std::nullopt;
    SerialPortInfo info;
    info.node = StringValue(key.get(), "PortName");
    if (!IsComDeviceName(info.node))
        return std::nullopt;  // a parallel port or a modem's unnamed line
    if (const auto latency = NumberValue(key.get(), "LatencyTimer"); latency && *latency <= 255)
        info.latencyMs = static_cast<int>(*latency);
    info.driver = Property(set, device, SPDRP_SERVICE);
    info.manufacturer = Property(set, device, SPDRP_MFG);
    info.product = WithoutComSuffix(Property(set, device, SPDRP_FRIENDLYNAME), info.node);
    if (info.product.empty())
        info.product = Property(set, device, SPDRP_DEVICEDESC);
    if (const auto ids = UsbIdsOfHardwareId(Property(set, device, SPDRP_HARDWAREID))) {
        info.vendorId = ids->vendorId;
        info.productId = ids->productId;
        info.serial = SerialOfInstanceId(InstanceId(set, device));
        info.kind = EqualsIgnoringCase(info.driver, "usbser") ? PortKind::Acm : PortKind::UsbSerial;
    }
    return info;
}

std::vector<SerialPortInfo> ComPortInterfaces() {
    std::vector<SerialPortInfo> ports;
    const DeviceList set(::SetupDiGetClassDevsA(&kComPortInterface, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set.get(), i, &device); ++i)
        if (auto info = Describe(set.get(), device))
            ports.push_back(std::move(*info));
    return ports;
}

bool Listed(const std::vector<SerialPortInfo>& ports, const std::string& name) {
    return std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
        return EqualsIgnoringCase(p.node, name);
    });
}

// The COM names the serial drivers registered, as "\Device\Serial0" = "COM1".
void AddSerialCommNames(std::vector<SerialPortInfo>& ports) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &opened) != ERROR_SUCCESS)
        return;
    const Key key(opened);
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        char data[256] = {};
        DWORD nameSize = sizeof name;
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = ::RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::string port(data, ::strnlen(data, dataSize));
        if (IsComDeviceName(port) && !Listed(ports, port)) {
            SerialPortInfo info;
            info.node = port;
            info.driver = DriverOfSerialCommName(name);
            ports.push_back(std::move(info));
        }
    }
}

}  // namespace

std::vector<SerialPortInfo> DiscoverSerialPorts() {
    std::vector<SerialPortInfo> ports = ComPortInterfaces();
    AddSerialCommNames(ports);
    OrderForNumbering(ports);
    return ports;
}

}  // namespace tervolt::ports
