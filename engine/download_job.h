// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One download as the engine takes it: which device, how fast, which file,
// how to reset the target and how long to look for the bootloader. The front ends build it from the
// operator's choices (settings/job_resolver.h) or straight from a command line; the
// engine never sees a port name or a speed text.

#include <chrono>
#include <optional>
#include <string>

#include "engine/hex_record.h"
#include "engine/reset_plan.h"

namespace tervolt::engine {

// An optional bound on the bootloader search. Unset fields do not bound it;
// with both unset the search runs until the bootloader answers or the
// operator cancels.
struct SearchBound {
    std::optional<std::chrono::milliseconds> time;
    std::optional<unsigned> attempts;

    friend bool operator==(const SearchBound&, const SearchBound&) = default;
};

struct DownloadJob {
    std::string device;  // the serial device's path
    unsigned baud = 0;
    std::string hexFile;  // the program's text for the name (base/system_path.h)
    SearchBound search;
    // What the file is measured against; unset, only the family's bounds.
    MemoryLimits limits = {};
    // After a run that ends in "All OK !" the port stays open, with DTR and
    // RTS as the second reset left them (both off by default), for
    // Download::TakePort: a console that closed and reopened it could reset
    // the target again and would lose the program's first bytes. A run
    // given a port that is open already configures it again and downloads
    // without reopening it.
    bool keepPortOpen = false;
    ResetPlan reset = {};  // today's pulses unless the board is wired otherwise

    friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

}  // namespace tervolt::engine
