// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board's download as every mode of the command line runs it: a job that
// could not be made is refused like a port that would not open, an error
// that escapes the run is shown as its box, and a failed open gets the
// system's reason on a line of its own.

#include <functional>
#include <string>
#include <vector>

#include "engine/download.h"
#include "engine/file_check.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// What a front end may tell of a run that ended, with the download still at
// hand (its file check, its port).
using RunTold = std::function<void(const Download&, const DownloadJob&, RunOutcome)>;

// Why the file check refused the file: the path, the line when there is
// one, and what is wrong in a few words.
std::string FileRefusal(const FileCheck& check, const std::string& path);

// What a run's own texts leave out: why the file was refused, that the
// device went away. Each a line without the program's name.
std::vector<std::string> WhyItEnded(const Download& download, const DownloadJob& job,
                                    RunOutcome outcome);

// `line` prints a line of the front end's own; `told` hears of every run
// that ended without an escaped error. RunOutcome::Error when a RunError
// escaped the run.
RunOutcome RunBoard(const Resolution& resolution, Operator& op,
                    const std::function<void(const std::string&)>& line, const RunTold& told);

}  // namespace tervolt::cli
