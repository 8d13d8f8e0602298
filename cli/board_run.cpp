// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/board_run.h"

#include <variant>

#include "cli/open_failure.h"
#include "engine/run_error.h"

namespace tervolt::cli {

std::string FileRefusal(const FileCheck& check, const std::string& path) {
    if (check.verdict == FileCheck::Verdict::NoFile)
        return path + ": not a regular file";
    if (check.line == 0)
        return path + ": " + check.problem;
    return path + ": line " + std::to_string(check.line) + ": " + check.problem;
}

std::vector<std::string> WhyItEnded(const Download& download, const DownloadJob& job,
                                    RunOutcome outcome) {
    std::vector<std::string> why;
    if (outcome == RunOutcome::FileRefused)
        why.push_back(FileRefusal(download.LastCheck(), job.hexFile.string()));
    if (download.Port().Vanished())
        why.push_back(job.device + ": device went away");
    return why;
}

RunOutcome RunBoard(const Resolution& resolution, Operator& op,
                    const std::function<void(const std::string&)>& line, const RunTold& told) {
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job)
        return RefuseRun(std::get<ResolveError>(resolution).box, op);
    Download download;
    RunOutcome outcome = RunOutcome::None;
    try {
        outcome = download.Run(*job, op);
    } catch (const RunError& e) {
        line(ErrorBoxText(e.what()));
        return RunOutcome::Error;
    }
    if (outcome == RunOutcome::OpenFailed && download.Port().LastError() != 0)
        line(OpenFailureReason(download.Port().LastError(), job->device));
    if (told)
        told(download, *job, outcome);
    return outcome;
}

}  // namespace tervolt::cli
