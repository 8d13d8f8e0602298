// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/jig/arrivals.h"

#include <algorithm>

namespace tervolt::cli {

// Decides, look by look, which adapters start a board. A node moves from unseen to pending_ to
// known_, and leaves either one when it is missing from a look. Time comes in as an argument, so
// Look() must be called repeatedly for a pending adapter to start.
Arrivals::Arrivals(const std::vector<ports::SerialPortInfo>& present,
                   std::chrono::milliseconds settle)
    : settle_(settle), leftAlone_(present.size()) {
    for (const auto& port : present) known_.insert(port.node);
}

std::vector<ports::SerialPortInfo> Arrivals::Look(
    const std::vector<ports::SerialPortInfo>& present, Clock::time_point now,
    const std::function<bool(const std::string&)>& busy,
    const std::function<bool(const std::string&)>& ready) {
    const auto isPresent = [&](const std::string& node) {
        return std::any_of(present.begin(), present.end(),
                           [&](const auto& p) { return p.node == node; });
    };
    // A node pulled while its board runs is forgotten too; busy() then keeps its return from
    // counting as new.
    std::erase_if(known_, [&](const std::string& node) { return !isPresent(node); });
    std::erase_if(pending_, [&](const auto& entry) { return !isPresent(entry.first); });
    for (const auto& port : present) {
        if (known_.count(port.node) || busy(port.node))
            continue;
        const auto [it, added] = pending_.try_emplace(port.node, Seen{port, now});
        // A changed description restarts the wait: with 500 ms to settle, a change seen at 300 ms
        // delays the start to 800 ms.
        if (!added && !(it->second.info == port))
            it->second = Seen{port, now};
    }
    std::vector<ports::SerialPortInfo> starting;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (now - it->second.since < settle_ || !ready(it->first)) {
            ++it;
            continue;
        }
        known_.insert(it->first);
        starting.push_back(std::move(it->second.info));
        it = pending_.erase(it);
    }
    return starting;
}

}  // namespace tervolt::cli
