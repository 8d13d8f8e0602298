// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board after another on one port: each download shown as a single
// board's is, then a running count of good and failed boards and a prompt
// for the next; q (or the end of input, or Ctrl-C) ends with the summary
// table of every board.

#include <functional>
#include <ostream>
#include <string>

#include "cli/run/status.h"

namespace tervolt::cli {

inline constexpr char kNextBoardPrompt[] = "Next board: connect it and press Enter (q to end)";

struct RepeatSetup {
    std::string port;  // as the operator named it
    // Writes the next board and says how it ended; its port is filled in.
    std::function<BoardReport()> writeBoard;
    int in = 0;  // the descriptor the answers are read from
    std::function<bool()> interrupted;
};

// Returns the exit status: 0 when every board succeeded, 130 when one was
// cancelled or Ctrl-C ended the series, otherwise 1.
int RunRepeat(const RepeatSetup& setup, std::ostream& out);

}  // namespace tervolt::cli
