// SPDX-License-Identifier: GPL-2.0-or-later
// The platform-neutral half of port discovery: which ttys count, their
// numbering order, and how they are shown.

#include "ports/port_discovery.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>

#include "ports/port_name.h"
#include "ports/port_words.h"
#include "ports/system_console.h"

namespace tervolt::ports {
namespace {

// The number after `prefix` in `name` ("ttyUSB12" -> 12), or nothing when
// the rest is not all digits.
std::optional<unsigned> NumberAfter(std::string_view name, std::string_view prefix) {
    // The size test refuses a bare prefix too: "ttyS" alone carries no number.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "ttyS1a"; a number too large for unsigned comes back as an error.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string_view KernelName(const std::string& node) {
    const auto slash = node.rfind('/');
    return slash == std::string::npos ? std::string_view(node)
                                      : std::string_view(node).substr(slash + 1);
}

// Compares kernel names so that the numbers in them count as numbers:
// ttyS2 before ttyS10, ttyACM0 before ttyUSB0.
bool NaturalLess(std::string_view a, std::string_view b) {
    // Only the first run of digits counts. A name without digits is all stem with number 0, since
    // substr takes npos as "to the end".
    const auto split = [](std::string_view s) {
        const auto cut = s.find_first_of("0123456789");
        const std::string_view stem = s.substr(0, cut);
        unsigned number = 0;
        if (cut != std::string_view::npos)
            std::from_chars(s.data() + cut, s.data() + s.size(), number);
        return std::pair{stem, number};
    };
    const auto [stemA, numberA] = split(a);
    const auto [stemB, numberB] = split(b);
    if (stemA != stemB)
        return stemA < stemB;
    if (numberA != numberB)
        return numberA < numberB;
    // Reached when stem and number tie, as for "ttyS1" and "ttyS01": the full text decides, so
    // only identical names compare as equal.
    return a < b;
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The four hex digits after `key` ("VID_") in `id`, in any case.
std::optional<std::string> HexAfter(std::string_view id, std::string_view key) {
    const std::string lower = Lower(id);
    const auto at = lower.find(Lower(key));
    // Without the length test substr would return fewer than four characters at the end of the id,
    // and a short run of hex digits would pass as an id.
    if (at == std::string::npos || at + key.size() + 4 > lower.size())
        return std::nullopt;
    const std::string digits = lower.substr(at + key.size(), 4);
    if (!std::all_of(digits.begin(), digits.end(), IsHexDigit))
        return std::nullopt;
    return digits;
}

// The parts of an instance id between its backslashes.
std::vector<std::string_view> InstanceParts(std::string_view id) {
    std::vector<std::string_view> parts;
    // Empty parts are kept and an id without a backslash gives one part, so the caller can rely on
    // the count to tell the form of the id. The views point into the caller's text.
    for (std::size_t at = 0;;) {
        const auto cut = id.find('\\', at);
        parts.push_back(id.substr(at, cut == std::string_view::npos ? cut : cut - at));
        if (cut == std::string_view::npos)
            return parts;
        at = cut + 1;
    }
}

// A test returns only where the two ports differ in it and otherwise falls through to the next;
// this keeps the strict weak order std::stable_sort requires. Adapters that both lack a by-id link
// end at the node names, where COM3 comes before COM10.
bool NumberingLess(const SerialPortInfo& a, const SerialPortInfo& b) {
    if (a.IsAdapter() != b.IsAdapter())
        return !a.IsAdapter();
    if (a.IsAdapter() && a.byId.empty() != b.byId.empty())
        return !a.byId.empty();
    if (a.IsAdapter() && a.byId != b.byId)
        return a.byId < b.byId;
    return NaturalLess(KernelName(a.node), KernelName(b.node));
}

// What the device calls itself, or failing that the driver behind it.
const std::string& Identity(const SerialPortInfo& port) {
    return port.product.empty() ? port.driver : port.product;
}

// The index counts from 0, so 0 gives COM1. From kComPortCount on there is no name left and the
// result is empty, which FoundList takes as "show no COM name".
std::string ComName(std::size_t index) {
    return index < kComPortCount ? "COM" + std::to_string(index + 1) : std::string();
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

// The prefixes cannot be confused with one another or with longer driver names, because
// NumberAfter wants nothing but digits behind them: "ttySAC0" leaves "AC0" after "ttyS" and is no
// match.
std::optional<PortKind> KindOfTtyName(std::string_view name) {
    if (NumberAfter(name, "ttyS"))
        return PortKind::OnBoard;
    if (NumberAfter(name, "ttyUSB"))
        return PortKind::UsbSerial;
    if (NumberAfter(name, "ttyACM"))
        return PortKind::Acm;
    return std::nullopt;
}

bool ReportsUartType(const char* type) {
    if (type == nullptr)
        return false;
    // The serial core writes the port type as a number; 0 is "unknown",
    // what an 8250 placeholder without hardware behind it reports.
    unsigned value = 0;
    // The line end is cut first so that the test below can demand that the number fills the whole
    // text: "4\n" passes as 4, while "4x", "0" and an empty text do not.
    const char* end = type + std::strlen(type);
    while (end > type && (end[-1] == '\n' || end[-1] == ' ')) --end;
    const auto [stop, error] = std::from_chars(type, end, value);
    return error == std::errc() && stop == end && value != 0;
}

// Whole words are compared, so "ttyS1" is not found in a list that holds only "ttyS10".
bool IsActiveConsole(std::string_view active, std::string_view name) {
    constexpr std::string_view kBlanks = " \t\n";
    for (std::size_t at = active.find_first_not_of(kBlanks); at != std::string_view::npos;) {
        // The last word has no blank after it; min turns the npos of that search into the end of
        // the text.
        const std::size_t end = std::min(active.find_first_of(kBlanks, at), active.size());
        if (active.substr(at, end - at) == name)
            return true;
        // From the end of the text this search gives npos, which ends the loop.
        at = active.find_first_not_of(kBlanks, end);
    }
    return false;
}

// The first match in the order of `names` wins. The name "console" counts by itself, whatever
// `active` lists.
std::optional<std::string> ConsoleAmong(const std::vector<std::string>& names,
                                        std::string_view active) {
    for (const std::string& name : names)
        if (name == "console" || (!name.empty() && IsActiveConsole(active, name)))
            return name;
    return std::nullopt;
}

std::optional<UsbIds> UsbIdsOfHardwareId(std::string_view hardwareId) {
    const auto vendor = HexAfter(hardwareId, "VID_");
    const auto product = HexAfter(hardwareId, "PID_");
    // One id without the other is no use to a caller, so both must be there.
    if (!vendor || !product)
        return std::nullopt;
    return UsbIds{*vendor, *product};
}

std::string SerialOfInstanceId(std::string_view instanceId) {
    const auto parts = InstanceParts(instanceId);
    // The parts are bus, device and instance; with any other count the indexes below would not
    // mean what they are used for.
    if (parts.size() != 3)
        return {};
    const std::string bus = Lower(parts[0]);
    if (bus == "usb") {
        // Windows makes up an instance with "&" in it when the device has no
        // serial number, and for each interface of a composite device.
        const std::string_view instance = parts[2];
        if (instance.empty() || instance.find('&') != std::string_view::npos)
            return {};
        return std::string(instance);
    }
    if (bus == "ftdibus") {
        const std::string_view device = parts[1];
        // The serial is the last "+" field. In "VID_0403+PID_6001+A50285BIA" that plus is at 17 of
        // 27 characters, so 27 - 17 - 2 = 8 characters are taken: A50285BI. At least three
        // characters must remain from the plus on: the plus itself, one of the serial and the
        // channel letter.
        const auto plus = device.rfind('+');
        if (plus == std::string_view::npos || device.size() - plus < 3)
            return {};
        // The driver appends the port's channel letter (A, B, ...).
        return std::string(device.substr(plus + 1, device.size() - plus - 2));
    }
    return {};
}

std::string WithoutComSuffix(const std::string& friendlyName, std::string_view port) {
    // The suffix must match the port's own name, apart from case, so other text in brackets stays.
    // A friendly name that is nothing but the suffix is returned whole rather than emptied.
    const std::string suffix = " (" + std::string(port) + ")";
    if (port.empty() || friendlyName.size() <= suffix.size() ||
        !EqualsIgnoringCase(
            std::string_view(friendlyName).substr(friendlyName.size() - suffix.size()), suffix))
        return friendlyName;
    return friendlyName.substr(0, friendlyName.size() - suffix.size());
}

std::string DriverOfSerialCommName(std::string_view name) {
    constexpr std::string_view kDevice = "\\Device\\";
    if (name.size() <= kDevice.size() ||
        !EqualsIgnoringCase(name.substr(0, kDevice.size()), kDevice))
        return {};
    const std::string_view rest = name.substr(kDevice.size());
    // For "Serial0" the last character that is no digit is at 5, so six are kept: "Serial". If the
    // rest is all digits the search gives npos, and npos + 1 wraps to 0, which yields an empty
    // stem.
    return std::string(rest.substr(0, rest.find_last_not_of("0123456789") + 1));
}

// The first matching link wins, so the result depends on the order of `links` when a device has
// several. The bare directory name does not count as a link.
std::string ByIdLink(const std::vector<std::string>& links) {
    constexpr std::string_view kByIdDir = "/dev/serial/by-id/";
    for (const auto& link : links)
        if (link.size() > kByIdDir.size() && link.compare(0, kByIdDir.size(), kByIdDir) == 0)
            return link;
    return {};
}

std::string ByPathLink(const std::vector<std::string>& links) {
    constexpr std::string_view kByPathDir = "/dev/serial/by-path/";
    for (const auto& link : links)
        if (link.size() > kByPathDir.size() && link.compare(0, kByPathDir.size(), kByPathDir) == 0)
            return link;
    return {};
}

std::string IdPathOfByPathLink(const std::string& link) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as the
    // name.
    std::string name = link.substr(link.rfind('/') + 1);
    // udev adds "-portN" for a usb-serial port, nothing for an ACM device.
    if (const auto port = name.rfind("-port"); port != std::string::npos && port > 0)
        name.erase(port);
    return name;
}

void OrderForNumbering(std::vector<SerialPortInfo>& ports) {
    // The sort is stable, so ports that compare equal stay in the order discovery found them.
    std::stable_sort(ports.begin(), ports.end(), NumberingLess);
}

std::string DescribePort(const SerialPortInfo& port) {
    std::string text = port.node;
    if (!Identity(port).empty())
        text += ", " + Identity(port);
    if (!port.serial.empty())
        text += ", serial " + port.serial;
    return text;
}

std::vector<SerialPortInfo> NumberedPorts(const std::vector<SerialPortInfo>& ports) {
    std::vector<SerialPortInfo> numbered;
    // copy_if keeps the order of `ports`, so a list already in numbering order needs no second
    // sort.
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(numbered),
                 [](const SerialPortInfo& p) { return p.Numbered(); });
    return numbered;
}

// The result points into `ports` and is valid only while that vector lives and is not changed.
const SerialPortInfo* FindPort(const std::string& device,
                               const std::vector<SerialPortInfo>& ports) {
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& p) {
        // The links are tested for being empty first; otherwise an empty `device` would match a
        // port that has no link.
        return p.node == device || (!p.byId.empty() && p.byId == device) ||
               (!p.byPath.empty() && p.byPath == device);
    });
    return it == ports.end() ? nullptr : &*it;
}

std::string DescribeDevice(const std::string& device, const std::vector<SerialPortInfo>& ports) {
    const SerialPortInfo* const it = FindPort(device, ports);
    if (!it)
        return device;
    // The parts are collected first because any of them may be absent, and the brackets and commas
    // depend on which are there.
    std::vector<std::string> details;
    if (!Identity(*it).empty())
        details.push_back(Identity(*it));
    if (!it->serial.empty())
        details.push_back(it->serial);
    if (it->console)
        details.push_back("the system's console");
    // The text starts with the name the caller gave, so a port named by its by-id link is shown by
    // that link and not by its node.
    std::string text = device;
    // The first detail opens the bracket and later ones add commas; with no details nothing was
    // opened, so the return below closes nothing.
    for (std::size_t i = 0; i < details.size(); ++i) text += (i == 0 ? " (" : ", ") + details[i];
    return details.empty() ? text : text + ")";
}

std::string FoundList(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty())
        return "none found";
    std::string text = std::to_string(ports.size()) + " found: ";
    std::size_t number = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i)
            text += ", ";
        // The count advances only for ports that may have a COM name. With a console ttyS0 ahead
        // of ttyUSB0, ttyUSB0 is still COM1. The names are right only if `ports` is in numbering
        // order.
        const std::string com = ports[i].Numbered() ? ComName(number++) : std::string();
        // A node that is itself a COM device gets no second COM name, yet it has used up its
        // number above.
        if (!com.empty() && !IsComDeviceName(ports[i].node))
            text += com + " ";
        text += ports[i].node;
        if (!Identity(ports[i]).empty())
            text += " " + Identity(ports[i]);
        if (ports[i].console)
            text += " (console)";
    }
    return text;
}

std::string FormatPortTable(const std::vector<SerialPortInfo>& ports) {
    using Row = std::vector<std::string>;
    // Asked once, so that the header and the rows agree on whether the last column exists.
    const bool byId = HasByIdLinks();
    std::vector<Row> rows{
        {"DEVICE", "DRIVER", "ID", "MANUFACTURER", "PRODUCT", "SERIAL", "LATENCY"}};
    if (byId)
        rows.back().push_back("BY-ID");
    for (const SerialPortInfo& p : ports) {
        const std::string id = p.vendorId.empty() ? std::string() : p.vendorId + ":" + p.productId;
        const std::string latency =
            p.latencyMs ? std::to_string(*p.latencyMs) + " ms" : std::string();
        rows.push_back({p.console ? p.node + " (console)" : p.node, OrDash(p.driver), OrDash(id),
                        OrDash(p.manufacturer), OrDash(p.product), OrDash(p.serial),
                        OrDash(latency)});
        if (byId)
            rows.back().push_back(OrDash(p.byId));
    }
    // Sized from the header, so no row may have more cells than it does.
    std::vector<std::size_t> widths(rows.front().size());
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Padding brings a cell to its column's width plus two blanks: "COM7" in a column 12
            // wide gets 10. The last cell gets none, so lines do not end in blanks.
            if (c + 1 < row.size())
                line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

}  // namespace tervolt::ports
