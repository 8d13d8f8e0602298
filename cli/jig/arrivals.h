// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Which adapters a waiting jig starts a board on, look by look. An adapter
// there when the wait began is left alone; one that comes later starts
// once its node may be opened and what discovery says of it has stayed the
// same for the settle time, and the board gets that last description.
// The kernel shows a new tty before udev has read its USB ids, named its
// physical path and made its links, so a first sight may lack the serial
// number and the slot the record must carry. A pulled adapter is
// forgotten, so the next one on its node is a new board.

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ports/port_discovery.h"

namespace tervolt::cli {

class Arrivals {
public:
    using Clock = std::chrono::steady_clock;

    Arrivals(const std::vector<ports::SerialPortInfo>& present, std::chrono::milliseconds settle);

    // How many adapters were there when the wait began.
    std::size_t LeftAlone() const { return leftAlone_; }
    // Whether an adapter has appeared and not started yet: the caller
    // looks again soon rather than waiting for the next event.
    bool Pending() const { return !pending_.empty(); }

    // Takes what a look found at `now`; returns the adapters whose boards
    // start now. `busy` tells a node whose board is still running (never
    // taken as new), `ready` whether a node may be opened yet.
    std::vector<ports::SerialPortInfo> Look(const std::vector<ports::SerialPortInfo>& present,
                                            Clock::time_point now,
                                            const std::function<bool(const std::string&)>& busy,
                                            const std::function<bool(const std::string&)>& ready);

private:
    struct Seen {
        ports::SerialPortInfo info;
        Clock::time_point since;  // when it was last seen to change
    };

    std::chrono::milliseconds settle_;
    std::size_t leftAlone_;
    std::set<std::string> known_;          // present and either started or left alone
    std::map<std::string, Seen> pending_;  // appeared, not settled or not ready yet
};

}  // namespace tervolt::cli
