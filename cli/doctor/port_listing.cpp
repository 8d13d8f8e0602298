// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/doctor/port_listing.h"

#include <algorithm>

#include "ports/port_lookup.h"
#include "ports/port_words.h"

namespace tervolt::cli {
namespace {

// An FTDI adapter holds back a short reply until its latency timer runs
// out, so each exchange with the bootloader may wait that long.
std::string LatencyNotes(const std::vector<ports::SerialPortInfo>& found) {
    std::string notes;
    for (const ports::SerialPortInfo& port : found) {
        if (port.latencyMs && *port.latencyMs > 1)
            notes += "Latency timer of " + port.node + ": " + std::to_string(*port.latencyMs) +
                     " ms, up to that much lost per exchange; " + ports::LatencyTimerFix() + "\n";
    }
    return notes;
}

bool Found(const std::vector<ports::SerialPortInfo>& found, const std::string& device) {
    return std::any_of(found.begin(), found.end(), [&](const ports::SerialPortInfo& p) {
        return ports::EqualsIgnoringCase(p.node, device);
    });
}

// "COM2: /dev/ttyUSB0, FT232R USB UART, serial A50285BI". Where the system
// names a port by the COM name itself (Windows), an unmapped name leads to
// that port, shown when it was found, and never to the n-th port found.
std::string ComLine(int n, const settings::PortMap& ports,
                    const std::vector<ports::SerialPortInfo>& found) {
    const std::string name = "COM" + std::to_string(n);
    const auto mapped = ports.Mapped(n);
    const auto own = settings::PortMap::DefaultDevice(n);
    if (!mapped && own && !Found(found, *own))
        return name + ": no device";
    const std::string leads = ports::DescribeComPort(n, mapped ? mapped : own, found);
    return leads == "no device" ? name + ": no device" : leads;
}

}  // namespace

std::string PortListing(const std::vector<ports::SerialPortInfo>& found,
                        const settings::PortMap& ports) {
    std::string text = found.empty() ? "No serial ports found.\n" : ports::FormatPortTable(found);
    text += "\n";
    for (int n = 1; n <= settings::PortMap::kPortCount; ++n) {
        text += ComLine(n, ports, found) + "\n";
    }
    const std::string notes = LatencyNotes(found);
    return notes.empty() ? text : text + "\n" + notes;
}

}  // namespace tervolt::cli
