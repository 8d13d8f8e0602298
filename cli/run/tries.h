// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A board's tries by the jig's rules wherever a board is written: with
// --retries a failed board is written again from the reset while another
// try may mend it, and with --log every try is a line of the record. A
// series' board, a console's download (and each Ctrl-T f) and each board of
// a batch whose consoles follow go through here, so neither option is
// dropped when another mode is chosen with it.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "base/speed.h"
#include "cli/run/board.h"
#include "cli/run/record.h"
#include "cli/run/status.h"
#include "ports/port_discovery.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// What every try of every board follows.
struct TryRules {
    unsigned retries = 0;          // more tries after the first
    RecordFile* record = nullptr;  // none: no record is kept
    std::string file;              // the HEX file, named and hashed in each line
    Speed speed;
    bool eeprom = false;
    std::ostream* err = nullptr;  // where a record that could not be written is told
};

// One try: how its run ended, and how the front end sums it up.
struct TryResult {
    BoardRun run;
    BoardReport report;
};

// "try 2: written again from the reset": what a board's lines say before a
// try after the first.
std::string TryAgainText(int attempt);

// What discovery knows of the device a job leads to; empty when nothing.
SerialPortInfo FoundAdapter(const Resolution& resolution);

// "0403:6001", or empty for a port without USB ids.
std::string UsbIds(const SerialPortInfo& info);

// The board named `label`, on the job `resolution` made for it: `tryOnce`
// writes it once (its attempt, from 1, to tell a try after the first), until
// a try succeeds, is not worth another (WorthAnotherTry), the retries are
// spent or `interrupted` says so. Every try is a line of the record when one
// is kept; one that cannot be written is a warning on `rules.err`, and the
// record then says Lost(). Returns the last try.
TryResult RunTries(const TryRules& rules, const std::string& label, const Resolution& resolution,
                   const std::function<TryResult(int attempt)>& tryOnce,
                   const std::function<bool()>& interrupted);

}  // namespace tervolt::cli
