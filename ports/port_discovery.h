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

namespace tervolt {

enum class PortKind {
    OnBoard,    // ttyS*: a UART on the board or a card
    UsbSerial,  // ttyUSB*: FTDI, CH340, CP210x, PL2303 and the like
    Acm,        // ttyACM*: a CDC-ACM device
};

struct SerialPortInfo {
    PortKind kind = PortKind::OnBoard;
    std::string node;          // /dev/ttyUSB0
    std::string byId;          // /dev/serial/by-id/... when udev made one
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
};

// What the platform has, in the numbering order. Reads only the device
// database; no device is opened.
std::vector<SerialPortInfo> DiscoverSerialPorts();

// The kind a tty's kernel name stands for, or nothing for every other tty
// (consoles, pseudo-terminals, ...).
std::optional<PortKind> KindOfTtyName(std::string_view name);

// Whether the UART type a driver reports for a ttyS* port (its "type"
// attribute, or nothing when it has none) says a UART is really there.
bool ReportsUartType(const char* type);

// Whether the kernel name `name` is among the consoles the kernel lists in
// `active` (the console's "active" attribute: "tty0 ttyS0").
bool IsActiveConsole(std::string_view active, std::string_view name);

// The by-id link among a device's links, or empty.
std::string ByIdLink(const std::vector<std::string>& links);

// Puts `ports` into the numbering order: on-board ports by their number
// (ttyS2 before ttyS10), then adapters by their by-id name; adapters with
// none follow by node name.
void OrderForNumbering(std::vector<SerialPortInfo>& ports);

// "/dev/ttyUSB0, FT232R USB UART, serial A50285BI": the node, then what the
// device calls itself (or its driver), then its serial number.
std::string DescribePort(const SerialPortInfo& port);

// The ports a COM name may lead to, in numbering order: all but consoles.
std::vector<SerialPortInfo> NumberedPorts(const std::vector<SerialPortInfo>& ports);

// "/dev/ttyUSB1 (FT232R USB UART, A50285BI)": the device, and when it was
// found, what it calls itself (or its driver) and its serial number.
std::string DescribeDevice(const std::string& device, const std::vector<SerialPortInfo>& ports);

// "2 found: COM1 /dev/ttyUSB0 FT232R USB UART, COM2 /dev/ttyS0 serial"
// or "none found"; what a refusal lists so the user sees what is there. A
// console is listed as such, with no COM name.
std::string FoundList(const std::vector<SerialPortInfo>& ports);

// The ports as an aligned table with a header line, one line per port.
std::string FormatPortTable(const std::vector<SerialPortInfo>& ports);

}  // namespace tervolt
