// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The serial ports this machine really has: USB serial adapters, CDC-ACM
// devices and the on-board UARTs that exist (not the placeholders a UART
// driver registers for ports that may or may not be there, and never a
// pseudo-terminal). DiscoverSerialPorts is the platform's part; everything
// else here is plain logic on what it found.
//
// The numbering: on-board UARTs come first in their own order, then the
// adapters ordered by their stable name, so on-board ports get the low
// numbers and an adapter keeps its number while the set of ports stays the
// same. The n-th port in that order is what an unmapped COMn leads to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/port_name.h"

namespace tervolt::ports {

enum class PortKind {
    OnBoard,    // ttyS*: a UART on the board or a card
    UsbSerial,  // ttyUSB*: FTDI, CH340, CP210x, PL2303 and the like
    Acm,        // ttyACM*: a CDC-ACM device
};

struct SerialPortInfo {
    PortKind kind = PortKind::OnBoard;
    std::string node;    // /dev/ttyUSB0
    std::string byId;    // /dev/serial/by-id/... when udev made one
    std::string byPath;  // /dev/serial/by-path/... when udev made one
    // Where the adapter is plugged in, as udev's ID_PATH says it
    // ("pci-0000:00:14.0-usb-0:1.4:1.0"): the same for a socket whatever
    // node the kernel gave the device.
    std::string idPath;
    std::string driver;        // ftdi_sio, ch341, cp210x, cdc_acm, serial, ...
    std::string vendorId;      // USB ids as the device reports them, "0403"
    std::string productId;     // "6001"
    std::string manufacturer;  // "FTDI"
    std::string product;       // "FT232R USB UART"
    std::string serial;        // "A50285BI"
    // The latency timer an FTDI driver exposes, in milliseconds.
    std::optional<int> latencyMs;
    // udev told ModemManager to leave the port alone (ID_MM_DEVICE_IGNORE):
    // otherwise it probes a new adapter with AT commands and takes the
    // bootloader's replies.
    bool modemManagerIgnores = false;
    // The kernel writes its messages here and a login may wait on it: it
    // is listed, but no COM name and no "auto" ever leads to it.
    bool console = false;

    bool IsAdapter() const { return kind != PortKind::OnBoard; }
    // Whether a COM name, "auto" or "all" may lead here.
    bool Numbered() const { return !console; }

    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

// What the platform has, in the numbering order. Reads only the device
// database; no device is opened.
std::vector<SerialPortInfo> DiscoverSerialPorts();

// The ports found, when `device` could be among them; none, without looking,
// for a device discovery never lists (a pseudo-terminal, a link outside
// /dev), so describing such a device costs nothing.
inline std::vector<SerialPortInfo> DiscoverPortsFor(const std::string& device) {
    if (!DiscoveryCanList(device))
        return {};
    return DiscoverSerialPorts();
}

// The kind a tty's kernel name stands for, or nothing for every other tty
// (consoles, pseudo-terminals, ...).
std::optional<PortKind> KindOfTtyName(std::string_view name);

// Whether the UART type a driver reports for a ttyS* port (its "type"
// attribute, or nothing when it has none) says a UART is really there.
bool ReportsUartType(const char* type);

// Whether the kernel name `name` is among the consoles the kernel lists in
// `active` (the console's "active" attribute: "tty0 ttyS0").
bool IsActiveConsole(std::string_view active, std::string_view name);

// The USB ids in a Windows hardware id, lower case as Linux shows them:
// "USB\VID_0403&PID_6001&REV_0600" and "FTDIBUS\COMPORT&VID_0403&PID_6001"
// give 0403 and 6001. Nothing when the id names no USB device.
struct UsbIds {
    std::string vendorId;
    std::string productId;
    friend bool operator==(const UsbIds&, const UsbIds&) = default;
};
std::optional<UsbIds> UsbIdsOfHardwareId(std::string_view hardwareId);

// The USB serial number in a Windows device instance id, or empty when the
// id holds none: "USB\VID_0403&PID_6001\A50285BI" gives A50285BI, FTDI's
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" gives it without the
// channel letter its driver appends, and an instance Windows made up for a
// device without a serial number ("5&2B2D8E0&0&2") gives nothing.
std::string SerialOfInstanceId(std::string_view instanceId);

// "USB Serial Port (COM7)" -> "USB Serial Port": a friendly name without
// the COM name Windows appends, which the listing shows on its own.
std::string WithoutComSuffix(const std::string& friendlyName, std::string_view port);

// The driver's device stem in a SERIALCOMM value name: "\\Device\\Serial0"
// gives Serial, "\\Device\\VCP0" VCP; empty for a name of another form.
std::string DriverOfSerialCommName(std::string_view name);

// The by-id link among a device's links, or empty.
std::string ByIdLink(const std::vector<std::string>& links);
// The by-path link among a device's links, or empty.
std::string ByPathLink(const std::vector<std::string>& links);
// The physical path a by-path link names: "/dev/serial/by-path/
// pci-0000:00:14.0-usb-0:1.4:1.0-port0" gives "pci-0000:00:14.0-usb-0:1.4:1.0".
std::string IdPathOfByPathLink(const std::string& link);

// Puts `ports` into the numbering order: on-board ports by their number
// (ttyS2 before ttyS10), then adapters by their by-id name; adapters with
// none follow by node name.
void OrderForNumbering(std::vector<SerialPortInfo>& ports);

// "/dev/ttyUSB0, FT232R USB UART, serial A50285BI": the node, then what the
// device calls itself (or its driver), then its serial number.
std::string DescribePort(const SerialPortInfo& port);

// The ports a COM name may lead to, in numbering order: all but consoles.
std::vector<SerialPortInfo> NumberedPorts(const std::vector<SerialPortInfo>& ports);

// The port `device` names among `ports`: its node, or one of the links
// udev made for it (by-id, by-path), so a port named by its stable link is
// known as itself. None when it is not among them.
const SerialPortInfo* FindPort(const std::string& device, const std::vector<SerialPortInfo>& ports);

// "/dev/ttyUSB1 (FT232R USB UART, A50285BI)": the device, and when it was
// found, what it calls itself (or its driver) and its serial number.
std::string DescribeDevice(const std::string& device, const std::vector<SerialPortInfo>& ports);

// "2 found: COM1 /dev/ttyUSB0 FT232R USB UART, COM2 /dev/ttyS0 serial"
// or "none found"; what a refusal lists so the user sees what is there. A
// console is listed as such, with no COM name, and so is a port that is a
// COM device itself ("COM7 USB Serial Port" on Windows).
std::string FoundList(const std::vector<SerialPortInfo>& ports);

// The ports as an aligned table with a header line, one line per port.
std::string FormatPortTable(const std::vector<SerialPortInfo>& ports);

}  // namespace tervolt::ports
