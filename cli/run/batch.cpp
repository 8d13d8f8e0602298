// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/batch.h"

#include <algorithm>
#include <exception>
#include <map>
#include <thread>

#include "cli/answer/program_answer.h"
#include "cli/display/line_sink.h"
#include "cli/run/board.h"
#include "cli/run/operator.h"
#include "cli/system/device_identity.h"
#include "engine/texts.h"

namespace tervolt::cli {
namespace {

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

// One try of one board, on its own thread. Nothing may escape a thread, so
// whatever the run throws becomes this board's failure alone. The reasons
// wait for the end: on a terminal the status block holds the screen until
// then.
TryResult WriteBoard(const BoardJob& board, Speed speed, BoardOperator& op,
                     std::unique_ptr<SerialPort>* kept, std::vector<std::string>& reasons) {
    const DownloadJob* job = board.resolution ? &*board.resolution : nullptr;
    const std::string device = job ? job->device : std::string();
    try {
        BoardRun run = RunBoard(board.resolution, {board.port, speed}, op, op, kept);
        if (run.reason)
            reasons.push_back(LedByPort(board.port, device, *run.reason));
        BoardReport report = op.Report(run.report.outcome, run.report.lastBox);
        return {std::move(run), std::move(report)};
    } catch (const std::exception& e) {
        op.ShowBox(e.what());
        reasons.push_back(LedByPort(board.port, device, e.what()));
        BoardRun run;
        run.report.outcome = RunOutcome::Error;
        run.report.error = e.what();
        run.reason = e.what();
        return {std::move(run), op.Report(RunOutcome::Error, e.what())};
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
        const DownloadJob* job = b.resolution ? &*b.resolution : nullptr;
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
                const BoardJob& board = boards[i];
                const DownloadJob* job = board.resolution ? &*board.resolution : nullptr;
                // A program's answer is awaited on the port the download kept.
                std::unique_ptr<SerialPort> ownPort;
                std::unique_ptr<SerialPort>* port = kept             ? &(*kept)[i]
                                                    : choices.answer ? &ownPort
                                                                     : nullptr;
                const auto tryOnce = [&](int attempt) {
                    BoardOperator op(sink, i, board.port, portWidth, choices.eeprom, choices.quiet,
                                     interrupted);
                    if (attempt > 1)
                        op.Line(TryAgainText(attempt));
                    if (choices.verbose)
                        op.TraceTo([&ends, i](const std::string& line) {
                            ends[i].traces.push_back(line);
                        });
                    TryResult result = WriteBoard(board, choices.speed, op, port, ends[i].reasons);
                    // Told after the report, whose result stays "All OK !".
                    if (!choices.quiet && AsksForManualReset(board.resolution, result.run))
                        op.Line(kInfoPressReset);
                    return result;
                };
                const TryResult last =
                    RunTries(choices.tries, board.port, board.resolution, tryOnce, interrupted);
                ends[i].report = last.report;
                if (choices.answer && last.run.report.outcome == RunOutcome::Success && port &&
                    *port)
                    AwaitAnswer(*choices.answer, **port, board, job ? job->device : std::string(),
                                interrupted, ends[i]);
            });
    }  // every thread joined here
    sink.EndStatus();
    return ends;
}

int RunBatch(std::span<const BoardJob> boards, const BoardChoices& choices, std::ostream& out,
             std::ostream& err, bool terminal, const std::function<bool()>& interrupted,
             KeptPorts* kept) {
    // Quiet: no status block, only the boxes and the summary.
    LineSink sink(out, terminal, choices.quiet ? 0 : boards.size());
    const auto ends = RunBoards(boards, choices, sink, interrupted, kept);
    std::vector<BoardReport> reports;
    reports.reserve(ends.size());
    for (const auto& end : ends) reports.push_back(end.report);
    std::string table = SummaryTable(reports);
    table.pop_back();  // the sink ends the line
    sink.Line("");
    sink.Line(table);
    for (const auto& end : ends)
        if (end.answered)
            sink.Line(*end.answered);
    out.flush();
    // The traces wait for the end too: on a terminal the status block holds
    // the screen, and each board's exchanges read best together.
    for (const auto& end : ends) {
        for (const auto& trace : end.traces) err << "tervolt-cli: " << trace << "\n";
        for (const auto& reason : end.reasons) err << "tervolt-cli: " << reason << "\n";
    }
    err.flush();
    return BatchExitStatus(reports);
}

}  // namespace tervolt::cli
