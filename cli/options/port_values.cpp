// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options/port_values.h"

#include <algorithm>

#include "ports/port_words.h"

namespace tervolt::cli {

// Turns the port values given on the command line into the list of ports to write, asking for the
// adapters found only when the value is "all". A refusal comes back as text instead of a list, and
// other names pass through unchecked.
bool IsAllPorts(std::string_view port) {
    if (port.size() != 3)
        return false;
    // Bit 0x20 folds ASCII capitals: 'A' is 0x41 and becomes 0x61, 'a'.
    for (std::size_t i = 0; i < 3; ++i)
        if ((port[i] | 0x20) != kAllPorts[i])
            return false;
    return true;
}

BoardPorts ChooseBoardPorts(std::span<const std::string> given,
                            const std::function<std::vector<std::string>()>& adapters) {
    const bool all = std::find(given.begin(), given.end(), kAllPorts) != given.end();
    if (!all)
        return std::vector<std::string>(given.begin(), given.end());
    // "all" is among the values here, so a second value, even another "all", is refused before
    // adapters() is called.
    if (given.size() > 1)
        return base::Refusal{"--port all names every adapter; give no other --port with it"};
    std::vector<std::string> found = adapters();
    if (found.empty())
        return base::Refusal{"--port all: no " + std::string(ports::SerialAdapterKinds()) +
                             " was found"};
    return found;
}

bool WritesSeveralBoards(std::span<const std::string> given) {
    return given.size() > 1 || std::find(given.begin(), given.end(), kAllPorts) != given.end();
}

}  // namespace tervolt::cli
