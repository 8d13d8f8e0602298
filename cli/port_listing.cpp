// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/port_listing.h"

#include "ports/port_lookup.h"

namespace tervolt::cli {
namespace {

// An FTDI adapter holds back a short reply until its latency timer runs
// out, so each exchange with the bootloader may wait that long.
std::string LatencyNotes(const std::vector<SerialPortInfo>& found) {
    std::string notes;
    for (const SerialPortInfo& port : found) {
        if (port.latencyMs && *port.latencyMs > 1)
            notes += "Latency timer of " + port.node + ": " + std::to_string(*port.latencyMs) +
                     " ms, up to that much lost per exchange; a udev rule can set it to 1 ms\n";
    }
    return notes;
}

}  // namespace

std::string PortListing(const std::vector<SerialPortInfo>& found, const PortMap& ports) {
    std::string text = found.empty() ? "No serial ports found.\n" : FormatPortTable(found);
    text += "\n";
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        const std::string leads = DescribeComPort(n, ports.Mapped(n), found);
        text += leads == "no device" ? "COM" + std::to_string(n) + ": no device\n" : leads + "\n";
    }
    const std::string notes = LatencyNotes(found);
    return notes.empty() ? text : text + "\n" + notes;
}

}  // namespace tervolt::cli
