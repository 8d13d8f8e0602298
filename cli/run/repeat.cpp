// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/repeat.h"
#include "cli/exit_status.h"

#include <chrono>
#include <vector>

#include "cli/run/status.h"
#include "cli/system/system.h"

namespace tervolt::cli {
namespace {

enum class Answer { Next, End };

// A line from `fd`, watched so that Ctrl-C ends the wait too (a blocked
// read would only be restarted).
Answer ReadAnswer(int fd, const std::function<bool()>& interrupted) {
    std::string line;
    for (;;) {
        if (interrupted && interrupted())
            return Answer::End;
        char c = 0;
        const InputStep step = ReadInputChar(fd, c);
        if (step == InputStep::Nothing)
            continue;
        if (step == InputStep::Closed)
            return Answer::End;
        if (c == '\n')
            break;
        line += c;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line == "q" || line == "Q" ? Answer::End : Answer::Next;
}

std::string Count(std::size_t good, std::size_t failed) {
    return "Good: " + std::to_string(good) + "  Failed: " + std::to_string(failed);
}

// The table of every board so far, and the series' status by its boards.
int Summary(const std::vector<BoardReport>& reports, std::ostream& out) {
    out << '\n' << SummaryTable(reports) << std::flush;
    return BatchExitStatus(reports);
}

}  // namespace

int RunRepeat(const RepeatSetup& setup, std::ostream& out) {
    std::vector<BoardReport> reports;
    std::size_t good = 0;
    for (;;) {
        reports.push_back(setup.writeBoard());
        reports.back().port = setup.port + " #" + std::to_string(reports.size());
        const bool written = reports.back().outcome == engine::RunOutcome::Success;
        good += written;
        out << Count(good, reports.size() - good) << '\n';
        if (setup.interrupted && setup.interrupted()) {
            // A board that ended "All OK !" despite the Ctrl-C was past its
            // end command: the series stops there, but nothing was cancelled.
            if (written)
                return Summary(reports, out);
            break;
        }
        out << kNextBoardPrompt << ' ' << std::flush;
        if (ReadAnswer(setup.in, setup.interrupted) == Answer::End)
            break;
    }
    // Ctrl-C ends the series as a cancel, even at the prompt.
    const int status = Summary(reports, out);
    return setup.interrupted && setup.interrupted() ? kExitCancelled : status;
}

}  // namespace tervolt::cli
