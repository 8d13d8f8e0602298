// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The display operations on a console. Info texts and message-box texts
// become lines (a box's "\n\r" or "\r\n" becomes one line break); the
// progress is a bar redrawn in place on a terminal, and plain lines, one per
// tenth of the way, when the output is a file or a pipe, so logs hold no
// control characters. A cancel is the interrupt flag as seen at a pump; once
// seen it stays requested until the run forgets it, and the next pump sees
// the flag again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "engine/operator.h"

namespace tervolt::cli {

// A box text as console lines: every "\n\r", "\r\n", lone "\r" or lone "\n"
// becomes one "\n".
std::string NormaliseLineBreaks(const std::string& text);

class ConsoleDisplay : public Operator {
public:
    using Clock = std::chrono::steady_clock;

    // `terminal`: whether `out` is a terminal that can redraw a line.
    // `interrupted`: asked at every pump; true means the operator wants out.
    ConsoleDisplay(std::ostream& out, bool terminal, bool eeprom,
                   std::function<bool()> interrupted);
    ~ConsoleDisplay() override;

    void MessageBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested_; }
    void ForgetCancel() override { cancelRequested_ = false; }
    bool EepromOn() override { return eeprom_; }
    void RecordWritten(std::size_t packetBytes) override;

    // Prints a line of the front end's own (after the progress, if drawn).
    void Line(const std::string& text);
    // Ends a drawn bar's line, so what follows starts on a fresh one.
    void Finish();

    std::size_t Records() const { return records_; }
    std::size_t DataBytes() const { return dataBytes_; }

private:
    std::string Status() const;
    void DrawBar();
    void PlainProgress();

    std::ostream& out_;
    const bool terminal_;
    const bool eeprom_;
    std::function<bool()> interrupted_;
    bool cancelRequested_ = false;

    const Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
    int percent_ = 0;
    std::size_t records_ = 0;
    std::size_t dataBytes_ = 0;
    bool barShown_ = false;     // a bar is on the current terminal line
    bool progressing_ = false;  // writing has begun to show progress
    int lastPlainTenth_ = -1;   // the last tenth reported as a plain line
    std::size_t lastPlainRecords_ = 0;
    std::size_t barWidth_ = 0;  // characters of the bar drawn last
};

}  // namespace tervolt::cli
