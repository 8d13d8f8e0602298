// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator of one board among several. It keeps the board's state and
// tells the shared sink: on a terminal by redrawing the board's status line
// (box texts also scroll above the block), in a pipe or file as plain lines
// each led by the board's port, the progress one line per tenth. A cancel is
// the interrupt flag as seen at a pump, as for a single board.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "cli/display/line_sink.h"
#include "cli/display/progress_pace.h"
#include "cli/display/record_eta.h"
#include "cli/run/status.h"
#include "engine/operator.h"
#include "engine/run_observer.h"

namespace tervolt::cli {

class BoardOperator : public engine::Operator, public engine::RunObserver {
public:
    using Clock = std::chrono::steady_clock;

    // `index`: the board's status line; `portWidth`: the widest port name.
    // `quiet`: only boxes and the front end's own lines, no Info texts or
    // progress.
    BoardOperator(LineSink& sink, std::size_t index, std::string port, std::size_t portWidth,
                  bool eeprom, bool quiet, std::function<bool()> interrupted);

    void ShowBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override {}  // several boards ringing say nothing; the summary does
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested_; }
    void ForgetCancel() override { cancelRequested_ = false; }
    bool EepromOn() override { return eeprom_; }
    void RecordWritten(std::size_t packetBytes) override;
    // Notes an acknowledged end command for a second signal's exit status.
    void Exchanged(const Exchange& exchange) override;

    // A line of the front end's own about this board (an open failure's
    // reason, an escaped error), led by the port like the others.
    void Line(const std::string& text);

    // Every exchange from here on as -v traces it, led by the port, given
    // to `trace`.
    void TraceTo(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

    // The board's ending, with the box its run showed last; its status line
    // drawn a last time.
    BoardReport Report(engine::RunOutcome outcome, const std::string& lastBox);

private:
    void ShowStatus(bool now);
    void PlainProgress();
    double Seconds() const;

    LineSink& sink_;
    const std::size_t index_;
    const std::size_t portWidth_;
    const bool eeprom_;
    const bool quiet_;
    std::function<bool()> interrupted_;
    std::function<void(const std::string&)> trace_;
    bool cancelRequested_ = false;

    const Clock::time_point start_ = Clock::now();
    BoardState state_;
    bool progressing_ = false;
    ProgressPace pace_;
    RecordEta eta_;
};

}  // namespace tervolt::cli
