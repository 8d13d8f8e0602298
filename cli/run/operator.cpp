// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/operator.h"

#include "cli/display/exchange_trace.h"
#include "cli/display/run_display.h"
#include "cli/system/interrupt.h"
#include "cli/system/pumped_wait.h"
#include "engine/hex_record.h"

namespace tervolt::cli {
namespace {

// A status line that only moves the clock or a count is built at most this
// often; the sink redraws no faster anyway.
constexpr std::chrono::milliseconds kStatusInterval{100};

}  // namespace

// The port is stored before the first drawing because the status line shows it.
BoardOperator::BoardOperator(LineSink& sink, std::size_t index, std::string port,
                             std::size_t portWidth, bool eeprom, bool quiet,
                             std::function<bool()> interrupted)
    : sink_(sink),
      index_(index),
      portWidth_(portWidth),
      eeprom_(eeprom),
      quiet_(quiet),
      interrupted_(std::move(interrupted)),
      pace_(kStatusInterval) {
    state_.port = std::move(port);
    ShowStatus(true);
}

void BoardOperator::Line(const std::string& text) {
    // Each line of a box on a line of its own, each led by the port.
    const std::string lines = NormaliseLineBreaks(text);
    std::string block;
    // The bound includes the size itself, so an empty text still gives one line, "COM3: ", and a
    // final line break gives one more. "a\nb" becomes "COM3: a\nCOM3: b", handed to the sink as
    // one block.
    for (std::size_t from = 0; from <= lines.size();) {
        const std::size_t to = std::min(lines.find('\n', from), lines.size());
        block += (block.empty() ? "" : "\n") + state_.port + ": " + lines.substr(from, to - from);
        from = to + 1;
    }
    sink_.Line(block);
}

void BoardOperator::ShowBox(const std::string& text) {
    Line(text);
}

void BoardOperator::Info(const std::string& text) {
    // Kept even when quiet, since Report builds the result text from the last phase.
    state_.phase = text;
    if (sink_.Terminal())
        ShowStatus(true);
    else if (!quiet_)
        Line(text);
}

void BoardOperator::Progress(int percent) {
    state_.percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // The run sets 0 before it starts; the progress begins with the writing.
    if (state_.percent > 0 || state_.records > 0)
        progressing_ = true;
    // Once progress has begun it stays on, so a later 0 is shown.
    if (!progressing_)
        return;
    if (sink_.Terminal())
        ShowStatus(false);
    else if (!quiet_)
        PlainProgress();
}

void BoardOperator::Exchanged(const Exchange& exchange) {
    // Noted whether or not a trace is set; the empty test guards front().
    if (exchange.accepted && !exchange.sent.empty() && exchange.sent.front() == engine::kEndCommand)
        BoardEndAcknowledged();
    if (trace_ && !exchange.sent.empty())
        trace_(state_.port + ": " + ExchangeTrace(exchange));
}

void BoardOperator::RecordWritten(std::size_t) {
    // Counted first, because the estimate is worked out from the new count. Plain output gets
    // nothing here; its lines come from Progress.
    ++state_.records;
    eta_.Written();
    state_.eta = eta_.Text(state_.records, state_.percent);
    progressing_ = true;
    if (sink_.Terminal())
        ShowStatus(false);
}

void BoardOperator::Pump() {
    // The request stays set until ForgetCancel, and the next pump sets it again if the interrupt
    // still holds.
    if (interrupted_ && interrupted_())
        cancelRequested_ = true;
    if (sink_.Terminal())
        ShowStatus(false);
}

void BoardOperator::Wait(std::chrono::milliseconds duration) {
    // Pumping during the wait lets a cancel be noticed and the clock redrawn before the time is
    // up.
    PumpedWait(duration, [this] { Pump(); });
}

BoardReport BoardOperator::Report(engine::RunOutcome outcome, const std::string& lastBox) {
    state_.eta.clear();  // nothing is left to wait for
    ShowStatus(true);
    return {state_.port, outcome, ResultText(outcome, state_.phase, lastBox), state_.records,
            Seconds()};
}

void BoardOperator::ShowStatus(bool now) {
    if (!sink_.Terminal())
        return;
    // A forced drawing skips this check but is still reported to the pace below.
    if (!now && !pace_.RedrawDue())
        return;
    pace_.Drawn();
    state_.seconds = Seconds();
    sink_.Status(index_, StatusLine(state_, portWidth_), now);
}

void BoardOperator::PlainProgress() {
    if (!pace_.PlainLineDue(state_.percent, state_.records))
        return;
    // Refreshed here because ShowStatus, which otherwise does it, returns early off a terminal.
    state_.seconds = Seconds();
    char figures[64];
    // With 40 percent, 12 records and 3.5 seconds the line reads "COM3: Progress:  40%  12 records
    // 3.5 s", followed by the estimate if there is one.
    std::snprintf(figures, sizeof figures, "%3d%%  %zu record%s  %.1f s", state_.percent,
                  state_.records, state_.records == 1 ? "" : "s", state_.seconds);
    const std::string eta = eta_.Text(state_.records, state_.percent);
    sink_.Line(state_.port + ": Progress: " + figures + (eta.empty() ? "" : "  " + eta));
}

double BoardOperator::Seconds() const {
    // Counted from this operator's construction on a steady clock. RunBoards makes a new operator
    // for each try, so each try starts from zero.
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

}  // namespace tervolt::cli
