// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board's download as every mode of the command line runs it: a job that
// could not be made is refused like a port that would not open, an error
// that escapes the run is shown as its box, and a failed open gets the
// system's reason on a line of its own.

#include <functional>
#include <string>

#include "engine/download.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// `line` prints a line of the front end's own. RunOutcome::Error when a
// RunError escaped the run.
RunOutcome RunBoard(const Resolution& resolution, Operator& op,
                    const std::function<void(const std::string&)>& line);

}  // namespace tervolt::cli
