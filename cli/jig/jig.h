// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The production jig: boards written as they are plugged in (--wait), or
// the boards named, each known by the slot it sits in, each try of each
// board a line of the record (--log), a failed board written again from the
// reset (--retries), and the display as plain lines or as JSON events
// (--format jsonl). Every board has its own thread, download and operator,
// as in a batch; one that fails or is pulled out ends alone.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/answer/answer_match.h"
#include "settings/job_resolver.h"
#include "settings/setup.h"

namespace tervolt::cli {

struct Options;

struct JigChoices {
    settings::Setup setup;           // the file, speed and EEPROM choice
    std::vector<std::string> ports;  // --port values (patterns with --wait)
    bool wait = false;
    unsigned retries = 0;
    std::optional<std::string> logFile;
    bool logCsv = false;
    bool jsonEvents = false;
    bool quiet = false;
    bool verbose = false;      // every exchange traced on stderr, led by the slot
    std::string settingsPath;  // tervolt.ini, for its [Slots]
    // A board passes only when its program answered so; one that did not
    // is never written again (the chip holds the file).
    AnswerRules answer;
};

// Whether the options ask for the jig rather than a plain download.
bool WantsJig(const Options& options);

// The jig's choices from the command line and the settings laid under it.
JigChoices JigChoicesFrom(const Options& options, const settings::Setup& setup);

// Runs the jig to its end and returns the exit status. `resolve` makes the
// job of a port named on the command line (the settings' rules), and of a
// device found with --wait.
int RunJig(const JigChoices& choices,
           const std::function<settings::Resolution(const std::string&)>& resolve,
           std::ostream& out, std::ostream& err, const std::function<bool()>& interrupted);

}  // namespace tervolt::cli
