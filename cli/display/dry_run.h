// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A download without a port: the HEX file is checked as a real download
// checks it, then read by the same line rule and the same decision for
// every line, and what would happen to each line is listed; of a file the
// check refuses, only where it is refused. It also warns about what a
// download passes without a word: characters that are not hex digits, and
// blanks after a record's checksum. After the summary comes what the file
// holds against the chip (cli/memory_report.h).

#include <ostream>
#include <string>

#include "engine/hex_record.h"
#include "engine/reset_plan.h"

namespace tervolt::cli {

struct DryRunResult {
    bool ok = true;  // the file passes the download's check (a willing target says "All OK !")
    std::size_t recordsSent = 0;
    std::size_t bytesSent = 0;  // data bytes in the packets
    std::size_t skippedConfig = 0;
    std::size_t skippedEeprom = 0;
    std::size_t passedOver = 0;
    std::size_t warnings = 0;
};

struct DryRunChoices {
    bool eepromOn = false;
    engine::MemoryLimits limits = {};  // refused as the download refuses them
    unsigned baud = 0;         // for the time the download takes; 0 gives none
    // Off: no listing, no summary and no warnings, only the report, or
    // where the download would refuse the file.
    bool listLines = true;
    engine::ResetPlan reset = {};  // the pulses whose timeline the listing shows
};

// Lists to `out`; throws RunError when the file cannot be read.
DryRunResult DryRun(const std::string& path, const DryRunChoices& choices, std::ostream& out);
DryRunResult DryRun(const std::string& path, bool eepromOn, std::ostream& out);

}  // namespace tervolt::cli
