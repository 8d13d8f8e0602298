// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Several boards written at once: one download and one operator per board,
// each on a thread of its own, sharing nothing but the output sink and the
// interrupt flag. A board that fails ends alone; the others go on. At the
// end, a summary table of every board.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/speed.h"
#include "cli/answer/answer_match.h"
#include "cli/display/line_sink.h"
#include "cli/run/status.h"
#include "cli/run/tries.h"
#include "serial/serial_port.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

struct BoardJob {
    std::string port;  // as the operator named it
    Resolution resolution;
};

// What every board of a batch shares.
struct BoardChoices {
    bool eeprom = false;
    bool quiet = false;    // only the boxes and the summary
    Speed speed;           // Setup.speed, for a board whose job could not be made
    TryRules tries = {};   // one try and no record, unless a console's batch asks
    bool verbose = false;  // every exchange traced
    // Each board written "All OK !" then awaits its program's answer on its
    // own port; its result is the verdict.
    const AnswerRules* answer = nullptr;
};

// The first device that two boards' jobs share (two port names mapped to
// one adapter, a link and its target, one path written two ways), if any:
// two downloads on one line would spoil both. It is named as the first of
// the two has it, and, when the second's name differs, as "(as NAME)".
std::optional<std::string> SharedDevice(std::span<const BoardJob> boards);

// How a board ended, why it failed as a single board's stderr lines would
// say it (none when it did not), and its trace when verbose, each line led
// by its port.
struct BoardEnd {
    BoardReport report;
    std::vector<std::string> reasons;
    std::vector<std::string> traces;
    std::optional<std::string> answered = std::nullopt;  // "Program answered: ..."
};

// Each board's port for a console, in the boards' order. A board runs on its
// port when one is there (already open, so nothing resets the target), and
// after "All OK !" its port is left there, open; a board that failed has
// none. Each board's thread touches its own entry alone.
using KeptPorts = std::vector<std::unique_ptr<SerialPort>>;

// Runs every board to its end and returns how each ended, in the order given.
// With `kept` (one entry a board), the ports are kept as KeptPorts says.
std::vector<BoardEnd> RunBoards(std::span<const BoardJob> boards, BoardChoices choices,
                                LineSink& sink, const std::function<bool()>& interrupted,
                                KeptPorts* kept = nullptr);

// RunBoards, then the summary on `out` and every board's trace and failure
// reason on `err`, each a "tervolt-cli:" line led by its board; returns the
// batch's exit status. The status block has ended when it returns.
int RunBatch(std::span<const BoardJob> boards, const BoardChoices& choices, std::ostream& out,
             std::ostream& err, bool terminal, const std::function<bool()>& interrupted,
             KeptPorts* kept = nullptr);

}  // namespace tervolt::cli
