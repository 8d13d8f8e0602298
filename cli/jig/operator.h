// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator of one try of one board in a jig: the human display is a
// board's plain lines (each led by the slot), the machine display one event
// per line. Either way it notes whether the end command was acknowledged,
// for a second signal's exit status.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cli/display/line_sink.h"
#include "cli/display/record_eta.h"
#include "cli/jig/events.h"
#include "cli/run/operator.h"
#include "engine/operator.h"
#include "engine/run_observer.h"

namespace tervolt::cli {

struct JigDisplay {
    LineSink* sink = nullptr;       // the human display, or
    EventStream* events = nullptr;  // the machine one
    bool quiet = false;
    // Verbose: each exchange as -v traces it, led by the slot.
    std::function<void(const std::string&)> trace = {};
};

class JigOperator : public engine::Operator, public engine::RunObserver {
public:
    using Clock = std::chrono::steady_clock;

    JigOperator(const JigDisplay& display, std::string slot, bool eeprom,
                std::function<bool()> interrupted);

    void ShowBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override {}
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override;
    void ForgetCancel() override;
    bool EepromOn() override { return eeprom_; }
    void Exchanged(const Exchange& exchange) override;
    void RecordWritten(std::size_t packetBytes) override;

    // A line of the jig's own about this board.
    void Line(const std::string& text);
    BoardReport Report(engine::RunOutcome outcome, const std::string& lastBox);

private:
    void TellSearchSecond();

    const JigDisplay display_;
    const std::string slot_;
    const bool eeprom_;
    std::function<bool()> interrupted_;
    std::optional<BoardOperator> human_;

    bool cancelRequested_ = false;
    bool endAcknowledged_ = false;
    std::string phase_;
    int percent_ = 0;
    std::size_t records_ = 0;
    RecordEta eta_;
    const Clock::time_point start_ = Clock::now();
    std::optional<Clock::time_point> searchStart_;
    long long searchSecondsTold_ = 0;
};

}  // namespace tervolt::cli
