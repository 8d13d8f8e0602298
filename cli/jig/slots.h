// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a board sits in a jig: the USB physical path of its adapter (udev's
// ID_PATH, the name under /dev/serial/by-path/), which stays the same for a
// socket whatever node the kernel hands out, shortened to the hub-port
// chain, or named in the settings file's [Slots] section. And which
// adapters a --wait --port pattern takes.

#include <string>
#include <string_view>
#include <vector>

#include "ports/port_discovery.h"

namespace tervolt::cli {

// The hub-port chain of a USB physical path:
// "pci-0000:00:14.0-usb-0:1.4.2:1.0" gives "1.4.2" (root port 1, then port 4
// of the hub there, then port 2 of the next hub). A path of another form is
// returned as it is; an empty one gives empty.
std::string ShortSlot(std::string_view idPath);

// Slot names from the [Slots] section of a settings file's text: a key is a
// short slot ("1.4.2") or a whole physical path, the value the name shown.
class SlotNames {
public:
    SlotNames() = default;
    explicit SlotNames(const std::string& iniText);
    // Reads the settings file at `path`; a missing or unreadable file names
    // no slot.
    static SlotNames FromFile(const std::string& path);

    // The name of the slot at `idPath`: its [Slots] name, else its short
    // slot; empty when the path is empty.
    std::string Name(const std::string& idPath) const;

private:
    std::string text_;
};

// Whether `pattern` ("*" and "?" as in a shell) names the adapter: its node
// or kernel name, its by-id or by-path link (whole or the link's own name),
// its USB serial number, "vendor:product", or its short slot. "all" and
// "auto" take every adapter.
bool PortMatches(std::string_view pattern, const ports::SerialPortInfo& port);

// `text` against `pattern` with "*" (any run) and "?" (any one byte).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace tervolt::cli
