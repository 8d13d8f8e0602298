// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The consoles of several boards after a batch: every board whose run ended
// "All OK !" keeps its port and shows its program's output, each line led by
// its port, whole lines only, so two boards never mix within a line. What is
// typed goes to every board. The keys are those of one board's console:
// Ctrl-T q and Ctrl-C end every console, Ctrl-T f writes every board again,
// Ctrl-T r gives every board the reset after the end command at once.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/options/options.h"
#include "cli/run/batch.h"
#include "engine/build_watch.h"
#include "engine/reset_plan.h"

namespace tervolt::cli {

// A line that a board has left unfinished this long (a prompt) is shown as
// it is, as a line of its own, rather than held back for ever.
inline constexpr std::chrono::milliseconds kHeldLineGrace{1000};

struct BoardConsoleNames {
    std::string port;    // as the operator named it: the lines' prefix
    std::string device;  // for the texts
    unsigned baud = 0;   // the console's speed
};

struct BoardConsolesJob {
    std::vector<BoardConsoleNames> boards;
    KeptPorts ports;  // one a board; none for a board that has no console
    MonitorChoices choices;
    // Every board written again on its port (Ctrl-T f): the batch's exit
    // status; a board's port is left there when it ended "All OK !".
    // kExitUsage: refused before any board was touched (no file, or a file
    // the check refuses), told why, every port left as it was.
    std::function<int(KeptPorts& ports)> writeAgain;
    // The reset after the end command: Ctrl-T r gives it, and the consoles
    // keep the lines where it leaves them.
    ResetSequence resetAfter = DefaultResetAfter();
    int batchStatus = 0;    // of the batch that came before
    bool terminal = false;  // the output is a terminal
    bool quiet = false;
    // With --watch: each new build written to every board as Ctrl-T f would.
    BuildWatch* watch = nullptr;
};

// The exit status: the last batch's when it was not 0, else 1 when a device
// went away or the log could not be written, else 0.
int RunBoardConsoles(BoardConsolesJob job, std::ostream& out, std::ostream& err, int in);

}  // namespace tervolt::cli
