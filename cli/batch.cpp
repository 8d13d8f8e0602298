// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/batch.h"

#include <algorithm>
#include <exception>
#include <set>
#include <thread>

#include "cli/board_operator.h"
#include "cli/board_run.h"
#include "cli/interrupt.h"
#include "cli/line_sink.h"

namespace tervolt::cli {
namespace {

// One board from start to end, on its own thread. Nothing may escape a
// thread, so whatever the run throws becomes this board's failure alone.
BoardReport WriteBoard(const BoardJob& board, BoardOperator& op) {
    BoardBegun();
    RunOutcome outcome = RunOutcome::Error;
    try {
        outcome = RunBoard(board.resolution, op, [&](const std::string& text) { op.Line(text); });
    } catch (const std::exception& e) {
        op.MessageBox(e.what());
    }
    return op.Report(outcome);
}

std::size_t PortWidth(std::span<const BoardJob> boards) {
    std::size_t width = 0;
    for (const auto& b : boards) width = std::max(width, b.port.size());
    return width;
}

}  // namespace

std::optional<std::string> SharedDevice(std::span<const BoardJob> boards) {
    std::set<std::string> seen;
    for (const auto& b : boards)
        if (const auto* job = std::get_if<DownloadJob>(&b.resolution);
            job && !seen.insert(job->device).second)
            return job->device;
    return std::nullopt;
}

std::vector<BoardReport> RunBoards(std::span<const BoardJob> boards, BoardChoices choices,
                                   LineSink& sink, const std::function<bool()>& interrupted) {
    std::vector<BoardReport> reports(boards.size());
    const std::size_t portWidth = PortWidth(boards);
    // Every board's line is there from the start, each in its place.
    for (std::size_t i = 0; i < boards.size(); ++i)
        sink.Status(i, StatusLine({boards[i].port, "", 0, 0, 0}, portWidth), true);
    {
        std::vector<std::jthread> threads;
        threads.reserve(boards.size());
        for (std::size_t i = 0; i < boards.size(); ++i)
            threads.emplace_back([&, i] {
                BoardOperator op(sink, i, boards[i].port, portWidth, choices.eeprom, choices.quiet,
                                 interrupted);
                reports[i] = WriteBoard(boards[i], op);
            });
    }  // every thread joined here
    sink.EndStatus();
    return reports;
}

int RunBatch(std::span<const BoardJob> boards, BoardChoices choices, std::ostream& out,
             bool terminal, const std::function<bool()>& interrupted) {
    // Quiet: no status block, only the boxes and the summary.
    LineSink sink(out, terminal, choices.quiet ? 0 : boards.size());
    const auto reports = RunBoards(boards, choices, sink, interrupted);
    std::string table = SummaryTable(reports);
    table.pop_back();  // the sink ends the line
    sink.Line("");
    sink.Line(table);
    return BatchExitStatus(reports);
}

}  // namespace tervolt::cli
