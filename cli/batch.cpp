// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/batch.h"

#include <algorithm>
#include <exception>
#include <map>
#include <thread>

#include "cli/board_operator.h"
#include "cli/board_run.h"
#include "cli/device_identity.h"
#include "cli/line_sink.h"
#include "cli/program_answer.h"

namespace tervolt::cli {
namespace {

// One board from start to end, on its own thread. Nothing may escape a
// thread, so whatever the run throws becomes this board's failure alone.
// The reasons wait for the end: on a terminal the status block holds the
// screen until then.
// The program's answer on the board's kept port: the result the summary
// shows becomes the verdict.
void AwaitAnswer(const AnswerRules& rules, SerialPort& port, const BoardJob& board,
                 const std::string& device, const std::function<bool()>& interrupted,
                 BoardEnd& end) {
    const ProgramVerdict verdict = AwaitProgramAnswer(port, rules, interrupted);
    const AnswerReport& report = verdict.Report();
    end.report.answered = report.end == AnswerEnd::Met;
    if (report.end == AnswerEnd::Cancelled) {
        end.report.outcome = RunOutcome::Cancelled;
        end.report.result = "Cancelled after All OK !";
        return;
    }
    end.report.result = "All OK !, " + AnswerWord(report.end);
    if (report.end == AnswerEnd::Met) {
        end.answered = board.port + ": " + AnsweredLine(report);
        return;
    }
    for (const auto& line : NoAnswerLines(report, rules, device))
        end.reasons.push_back(LedByPort(board.port, device, line));
}

BoardEnd WriteBoard(const BoardJob& board, const BoardChoices& choices, BoardOperator& op,
                    std::unique_ptr<SerialPort>* kept, const std::function<bool()>& interrupted) {
    const auto* job = std::get_if<DownloadJob>(&board.resolution);
    const std::string device = job ? job->device : std::string();
    try {
        std::unique_ptr<SerialPort> ownPort;
        if (!kept && choices.answer)
            kept = &ownPort;
        const BoardRun run = RunBoard(board.resolution, {board.port, choices.speed}, op, op, kept);
        std::vector<std::string> reasons;
        if (run.reason)
            reasons.push_back(LedByPort(board.port, device, *run.reason));
        BoardEnd end{op.Report(run.report.outcome, run.report.lastBox), std::move(reasons), {}};
        if (choices.answer && run.report.outcome == RunOutcome::Success && kept && *kept)
            AwaitAnswer(*choices.answer, **kept, board, device, interrupted, end);
        return end;
    } catch (const std::exception& e) {
        op.MessageBox(e.what());
        return {op.Report(RunOutcome::Error, e.what()), {LedByPort(board.port, device, e.what())}};
    }
}

std::size_t PortWidth(std::span<const BoardJob> boards) {
    std::size_t width = 0;
    for (const auto& b : boards) width = std::max(width, b.port.size());
    return width;
}

}  // namespace

std::optional<std::string> SharedDevice(std::span<const BoardJob> boards) {
    // Names can differ for one device (a link, a doubled slash): what is
    // compared is the device itself.
    std::map<std::string, std::string> seen;  // identity -> the first name
    for (const auto& b : boards) {
        const auto* job = std::get_if<DownloadJob>(&b.resolution);
        if (!job)
            continue;
        const auto [first, added] = seen.emplace(DeviceIdentity(job->device), job->device);
        if (added)
            continue;
        if (first->second == job->device)
            return job->device;
        return first->second + " (as " + job->device + ")";
    }
    return std::nullopt;
}

std::vector<BoardEnd> RunBoards(std::span<const BoardJob> boards, BoardChoices choices,
                                LineSink& sink, const std::function<bool()>& interrupted,
                                KeptPorts* kept) {
    std::vector<BoardEnd> ends(boards.size());
    if (kept)
        kept->resize(boards.size());
    const std::size_t portWidth = PortWidth(boards);
    // Every board's line is there from the start, each in its place.
    for (std::size_t i = 0; i < boards.size(); ++i)
        sink.Status(i, StatusLine({boards[i].port, "", 0, 0, 0, ""}, portWidth), true);
    {
        std::vector<std::jthread> threads;
        threads.reserve(boards.size());
        for (std::size_t i = 0; i < boards.size(); ++i)
            threads.emplace_back([&, i] {
                BoardOperator op(sink, i, boards[i].port, portWidth, choices.eeprom, choices.quiet,
                                 interrupted);
                ends[i] =
                    WriteBoard(boards[i], choices, op, kept ? &(*kept)[i] : nullptr, interrupted);
            });
    }  // every thread joined here
    sink.EndStatus();
    return ends;
}

int RunBatch(std::span<const BoardJob> boards, BoardChoices choices, std::ostream& out,
             std::ostream& err, bool terminal, const std::function<bool()>& interrupted,
             KeptPorts* kept) {
    // Quiet: no status block, only the boxes and the summary.
    LineSink sink(out, terminal, choices.quiet ? 0 : boards.size());
    const auto ends = RunBoards(boards, choices, sink, interrupted, kept);
    std::vector<BoardReport> reports;
    for (const auto& end : ends) reports.push_back(end.report);
    std::string table = SummaryTable(reports);
    table.pop_back();  // the sink ends the line
    sink.Line("");
    sink.Line(table);
    for (const auto& end : ends)
        if (end.answered)
            sink.Line(*end.answered);
    out.flush();
    for (const auto& end : ends)
        for (const auto& reason : end.reasons) err << "tervolt-cli: " << reason << "\n";
    err.flush();
    return BatchExitStatus(reports);
}

}  // namespace tervolt::cli
