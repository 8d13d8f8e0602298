// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board's download and what a front end says about how it failed: a job
// that could not be made is refused like a port that would not open, and
// what the run's own texts leave out (why the port would not open, why the
// file was refused, the HEX line and word of a refused write, that the device
// went away, the error that escaped) is one line of the front end's own,
// made from the run's report alone, the same for one board, a batch and a
// series.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/speed.h"
#include "engine/download.h"
#include "engine/file_check.h"
#include "engine/operator.h"
#include "engine/run_observer.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// One board's exit status, as a plain download of it gives it: 0 "All OK !",
// 3 the bootloader not found in time, 2 a refused file (nothing happened on
// the line), 130 cancelled, 1 anything else.
int ExitStatusOf(RunOutcome outcome);

// "line 12, word 0x0010: refused by the bootloader, reply E5", or
// "end command after line 12: no reply in time".
std::string WriteFailureText(const WriteFailure& failure);

// A box text on one line: its line breaks and doubled blanks become one blank.
std::string OneLine(const std::string& text);

// An error that escaped the run while it read `path`: "app.hex: File not
// found.", and for a file another program holds locked, just that.
std::string FileErrorReason(const std::string& path, const std::string& what);

// Why a job could not be made for `port` at `speed`: the resolver's reason,
// or the box with the choices that led to it.
std::string RefusedJobReason(const Refusal& refusal, const std::string& port, Speed speed);

// The one line that says what went wrong and where in the run of `job`, or
// nothing for a run that did not fail (or was cancelled).
std::optional<std::string> FailureReason(const RunReport& report, const DownloadJob& job);

// `reason` led by `port` unless it already names it (or the device), so a
// batch's lines say which board each is about and none says it twice.
std::string LedByPort(const std::string& port, const std::string& device,
                      const std::string& reason);

// The choices a board's reason names when its job could not be made.
struct BoardNames {
    std::string port;  // as the operator gave it
    Speed speed;       // Setup.speed
};

// How one board's run ended, the one line of why it failed, and whether the
// bootloader acknowledged the end command (the chip then holds the whole
// file, whatever came after).
struct BoardRun {
    RunReport report;
    std::optional<std::string> reason;
    bool endAcknowledged = false;
};

// Whether the run's end asks the operator for the reset by hand: "All OK !"
// with a manual reset after the end command, which gives no pulse that
// would start the new program.
bool AsksForManualReset(const Resolution& resolution, const BoardRun& run);

// Whether writing the board again from the reset can help. The bootloader
// cannot be read back, so once it acknowledged the end command the chip
// holds the whole file and a second pass would only wear it; a board that
// went away, a refused file or a cancel are no better for another try.
bool WorthAnotherTry(const BoardRun& run);

// One board's run with `op`, watched by `observer`; counted as begun for a
// second signal's exit status. An error that escapes the run ends it as
// RunOutcome::Error. With `kept`, the run is on that port when one is there
// (already open: nothing is closed and reopened), and after "All OK !" the
// port is left there, still open, for a console; otherwise it is emptied.
BoardRun RunBoard(const Resolution& resolution, const BoardNames& names, Operator& op,
                  RunObserver& observer, std::unique_ptr<SerialPort>* kept = nullptr);

}  // namespace tervolt::cli
