// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board after another on one port: each download shown as a single
// board's is, then a running count of good and failed boards and a prompt
// for the next; q (or the end of input, or Ctrl-C) ends with the summary
// table of every board.

#include <functional>
#include <ostream>
#include <string>

#include "cli/board_status.h"
#include "engine/operator.h"

namespace tervolt::cli {

inline constexpr char kNextBoardPrompt[] = "Next board: connect it and press Enter (q to end)";

struct RepeatSetup {
    std::string port;  // as the operator named it
    // Writes the next board and says how it ended; its port is filled in.
    std::function<BoardReport()> writeBoard;
    int in = 0;  // the descriptor the answers are read from
    std::function<bool()> interrupted;
};

// Returns the exit status: 0 when every board succeeded, 130 when one was
// cancelled or Ctrl-C ended the series, otherwise 1.
int RunRepeat(const RepeatSetup& setup, std::ostream& out);

// An operator passed through to another, keeping the last Info and box
// texts for the board's result.
class RememberingOperator : public Operator {
public:
    explicit RememberingOperator(Operator& inner) : inner_(inner) {}

    void MessageBox(const std::string& text) override {
        lastBox_ = text;
        inner_.MessageBox(text);
    }
    void Info(const std::string& text) override {
        lastInfo_ = text;
        inner_.Info(text);
    }
    void Progress(int percent) override { inner_.Progress(percent); }
    void Beep() override { inner_.Beep(); }
    void Pump() override { inner_.Pump(); }
    void Wait(std::chrono::milliseconds duration) override { inner_.Wait(duration); }
    bool CancelRequested() const override { return inner_.CancelRequested(); }
    void ForgetCancel() override { inner_.ForgetCancel(); }
    bool EepromOn() override { return inner_.EepromOn(); }
    void RecordWritten(std::size_t packetBytes) override { inner_.RecordWritten(packetBytes); }
    void Exchanged(const Exchange& exchange) override { inner_.Exchanged(exchange); }

    const std::string& LastInfo() const { return lastInfo_; }
    const std::string& LastBox() const { return lastBox_; }

private:
    Operator& inner_;
    std::string lastInfo_, lastBox_;
};

}  // namespace tervolt::cli
