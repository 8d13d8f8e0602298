// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/status.h"
#include "cli/exit_status.h"

#include <algorithm>
#include <cstdio>

#include "cli/display/run_display.h"

namespace tervolt::cli {
namespace {

// Each cell stands for 5 percent.
constexpr int kBarCells = 20;

std::string FirstLine(const std::string& text) {
    const std::string lines = NormaliseLineBreaks(text);
    // Without a line break find gives npos, and the whole text is kept.
    std::string first = lines.substr(0, lines.find('\n'));
    // A box's first line may end where the sentence goes on below it.
    while (!first.empty() && (first.back() == ' ' || first.back() == ',')) first.pop_back();
    return first;
}

// The width is a minimum: longer text is returned whole, not cut.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

bool Written(const BoardReport& board) {
    return board.outcome == engine::RunOutcome::Success;
}

bool Succeeded(const BoardReport& board) {
    // A board from which no answer was awaited counts as good once written; only an answer of
    // false spoils it.
    return Written(board) && board.answered.value_or(true);
}

bool Cancelled(const BoardReport& board) {
    return board.outcome == engine::RunOutcome::Cancelled ||
           board.outcome == engine::RunOutcome::SearchCancelled;
}

}  // namespace

std::string StatusLine(const BoardState& state, std::size_t portWidth) {
    // Keeps filled between 0 and kBarCells. Beyond that the count of dashes would go negative and
    // turn into a huge length in the cast.
    const int percent = std::clamp(state.percent, 0, 100);
    // Rounds down, so 99 percent fills 19 cells and the bar is full only at 100.
    const int filled = percent * kBarCells / 100;
    char figures[80];
    // Fixed minimum widths, and the blank in place of the plural s, keep what follows from
    // shifting as the line is redrawn.
    std::snprintf(figures, sizeof figures, " %3d%%  %4zu record%s  %5.1f s  ", percent,
                  state.records, state.records == 1 ? " " : "s", state.seconds);
    return Padded(state.port, portWidth) + "  [" +
           std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "]" + figures +
           (state.eta.empty() ? "" : state.eta + "  ") + state.phase;
}

std::string ResultText(engine::RunOutcome outcome, const std::string& lastInfo,
                       const std::string& lastBox) {
    const bool boxTells =
        outcome == engine::RunOutcome::Failed || outcome == engine::RunOutcome::OpenFailed ||
        outcome == engine::RunOutcome::FileRefused || outcome == engine::RunOutcome::PortVanished ||
        outcome == engine::RunOutcome::Error;
    // A failure that left no box falls back on the last Info text.
    if (boxTells && !lastBox.empty())
        return FirstLine(lastBox);
    return lastInfo;
}

std::string SummaryTable(std::span<const BoardReport> boards) {
    // Starts at the lengths of the headings "Port" and "Result"; the first pass widens them, since
    // every row needs the final widths.
    std::size_t portWidth = 4, resultWidth = 6;
    for (const auto& b : boards) {
        portWidth = std::max(portWidth, b.port.size());
        resultWidth = std::max(resultWidth, b.result.size());
    }
    std::string table =
        Padded("Port", portWidth) + "  " + Padded("Result", resultWidth) + "  Records  Seconds\n";
    std::size_t good = 0;
    std::string failed, cancelled;
    for (const auto& b : boards) {
        char figures[48];
        // The number widths match the headings "Records" and "Seconds" with the two blanks before
        // each.
        std::snprintf(figures, sizeof figures, "  %7zu  %7.1f\n", b.records, b.seconds);
        table += Padded(b.port, portWidth) + "  " + Padded(b.result, resultWidth) + figures;
        if (Succeeded(b)) {
            ++good;
            continue;
        }
        // A board that was written but did not answer as asked is neither good nor cancelled, so
        // it is listed as failed.
        std::string& list = Cancelled(b) ? cancelled : failed;
        list += (list.empty() ? "" : ", ") + b.port;
    }
    table += std::to_string(good) + " of " + std::to_string(boards.size()) +
             (boards.size() == 1 ? " board" : " boards") + " OK";
    if (!failed.empty())
        table += "; failed: " + failed;
    if (!cancelled.empty())
        table += "; cancelled: " + cancelled;
    return table + "\n";
}

int BatchExitStatus(std::span<const BoardReport> boards) {
    // The order of the tests sets the precedence: one cancelled board outweighs any failed ones.
    // With no boards at all the result is kExitOk.
    if (std::any_of(boards.begin(), boards.end(), Cancelled))
        return kExitCancelled;
    if (std::all_of(boards.begin(), boards.end(), Succeeded))
        return kExitOk;
    // Some board did not succeed by now, so if all were written, an answer is what went wrong.
    return std::all_of(boards.begin(), boards.end(), Written) ? kExitNoAnswer : kExitFailed;
}

}  // namespace tervolt::cli
