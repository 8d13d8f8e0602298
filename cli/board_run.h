// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board's download among several: a job that could not be made is
// refused like a port that would not open, an error that escapes the run is
// shown as its box, and what the run's own texts leave out (why the port
// would not open, why the file was refused, that the device went away)
// follows on lines of the board's own.

#include <functional>
#include <string>

#include "engine/download.h"
#include "engine/file_check.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// What the file check found wrong, in a few words, with its line when there
// is one.
std::string RefusalReason(const FileCheck& check);

// `line` prints a line of the front end's own. RunOutcome::Error when a
// RunError escaped the run.
RunOutcome RunBoard(const Resolution& resolution, Operator& op,
                    const std::function<void(const std::string&)>& line);

}  // namespace tervolt::cli
