// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/board_run.h"

#include <variant>

#include "cli/open_failure.h"
#include "engine/run_error.h"

namespace tervolt::cli {

std::string RefusalReason(const FileCheck& check) {
    if (check.verdict == FileCheck::Verdict::NoFile)
        return "not a regular file";
    if (check.line == 0)
        return check.problem;
    return "line " + std::to_string(check.line) + ": " + check.problem;
}

RunOutcome RunBoard(const Resolution& resolution, Operator& op,
                    const std::function<void(const std::string&)>& line) {
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job) {
        const ResolveError& refusal = std::get<ResolveError>(resolution);
        const RunOutcome outcome = RefuseRun(refusal.box, op);
        // A name that leads nowhere says what is there instead.
        if (!refusal.reason.empty())
            line(refusal.reason);
        return outcome;
    }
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
    if (outcome == RunOutcome::FileRefused)
        line(job->hexFile.string() + ": " + RefusalReason(download.LastCheck()));
    if (download.Port().Vanished())
        line("device went away");
    return outcome;
}

}  // namespace tervolt::cli
