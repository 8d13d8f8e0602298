// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the command line shows of each board when it writes several: the
// status line a terminal redraws in place, the result a board ended with,
// the summary table at the end and the exit status of the whole batch.
// Pure text, no output of its own.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "engine/download.h"

namespace tervolt::cli {

// A board's state as its status line shows it.
struct BoardState {
    std::string port;   // the --port value, or the discovered device
    std::string phase;  // the latest Info text
    int percent = 0;
    std::size_t records = 0;
    double seconds = 0;
    std::string eta;  // "ETA 12 s" once the pace is known
};

// How a board ended.
struct BoardReport {
    std::string port;
    engine::RunOutcome outcome = engine::RunOutcome::None;
    std::string result;  // "All OK !", "Writing error !", ...
    std::size_t records = 0;
    double seconds = 0;
    // Whether the program answered as --expect asked: none when no answer
    // was awaited (or the download failed first).
    std::optional<bool> answered = std::nullopt;
};

// "PORT  [#####-----]  50%  12 records  3.4 s  ETA 4 s  PHASE" (the ETA once
// it is known), the port padded to
// `portWidth` so the bars of all boards line up.
std::string StatusLine(const BoardState& state, std::size_t portWidth);

// The result text a board shows for its ending: the first line of the last
// box for a refused or failed run (the box says what went wrong), the last
// Info text otherwise.
std::string ResultText(engine::RunOutcome outcome, const std::string& lastInfo,
                       const std::string& lastBox);

// A table of port, result, records and seconds, one row per board, and a
// closing line with the count of good boards and the names of the failed
// and of the cancelled.
std::string SummaryTable(std::span<const BoardReport> boards);

// 0 when every board succeeded, 130 when any board was cancelled, 1 when
// any download failed, else (every chip written, some program did not
// answer) 4.
int BatchExitStatus(std::span<const BoardReport> boards);

}  // namespace tervolt::cli
