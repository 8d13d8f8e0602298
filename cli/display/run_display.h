// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a run shows on a terminal. Info texts and message-box texts
// become lines on stdout (a box's "\n\r" or "\r\n" becomes one line break);
// the progress is a bar redrawn in place on a terminal, and plain lines, one
// per tenth of the way, when the output is a file or a pipe, so logs hold no
// control characters. Diagnostics (the packet trace, where a run failed) go
// to stderr. Cancel requests come from the interrupt flag, read whenever the
// download pumps.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/display/progress_pace.h"
#include "cli/display/record_eta.h"
#include "cli/options/options.h"
#include "engine/operator.h"
#include "engine/run_observer.h"

namespace tervolt::cli {

// A box text as terminal lines: every "\n\r", "\r\n", lone "\r" or lone "\n"
// becomes one "\n", and the blanks before it go.
std::string NormaliseLineBreaks(const std::string& text);

// How the terminal is to be written to.
struct DisplayStyle {
    bool terminal = false;     // stdout is a terminal that can redraw a line
    std::size_t columns = 80;  // its width; live lines stay shorter
    Verbosity verbosity = Verbosity::Normal;
};

class RunDisplay : public engine::Operator, public engine::RunObserver {
public:
    using Clock = std::chrono::steady_clock;

    // `interrupted`: asked at every pump; true means the operator wants out.
    RunDisplay(std::ostream& out, std::ostream& err, DisplayStyle style, bool eeprom,
               std::function<bool()> interrupted);
    ~RunDisplay() override;

    void ShowBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested_; }
    void ForgetCancel() override { cancelRequested_ = false; }
    bool EepromOn() override { return eeprom_; }

    // Prints the line on stderr, the port being open and about to reset.
    void PortOpened() override;
    void RecordWritten(std::size_t packetBytes) override;
    void Exchanged(const Exchange& exchange) override;

    // The line that tells which device the run resets ("Port: ..."), given
    // when the port is open, so that a wrong port is seen before anything
    // is written.
    void AnnouncePort(std::optional<std::string> line) { portLine_ = std::move(line); }

    // Prints a line of the front end's own on stdout (after the progress, if
    // drawn).
    void Line(const std::string& text);
    // Prints "tervolt-cli: " and `text` as one line on stderr.
    void Diagnostic(const std::string& text);
    // Ends a drawn line, and when quiet prints the result line held back.
    void Finish();

    std::size_t Records() const { return records_; }
    std::size_t DataBytes() const { return dataBytes_; }

private:
    enum class OpenLine { None, Text, Bar };

    bool Quiet() const { return style_.verbosity == Verbosity::Quiet; }
    std::string Status() const;
    void EndLine();
    void DrawLive(const std::string& text);
    void DrawBar();
    void DrawSearch();
    void PlainProgress();
    void Trace(const Exchange& exchange);

    std::ostream& out_;
    std::ostream& err_;
    const DisplayStyle style_;
    const bool eeprom_;
    std::function<bool()> interrupted_;
    bool cancelRequested_ = false;

    const Clock::time_point start_ = Clock::now();
    int percent_ = 0;
    std::size_t records_ = 0;
    std::size_t dataBytes_ = 0;
    // On a terminal the last line stays open until something follows, so
    // the search can add its clock to it and the bar can redraw itself.
    OpenLine open_ = OpenLine::None;
    std::string openText_;      // the open text line, as written
    bool progressing_ = false;  // writing has begun to show progress
    ProgressPace pace_;
    RecordEta eta_;
    std::size_t liveWidth_ = 0;  // characters of the live line drawn last
    // Quiet: the boxes and the last Info text, in the order they came.
    struct HeldText {
        bool info = false;
        std::string text;
    };
    std::vector<HeldText> held_;
    std::optional<std::string> portLine_;
    // The search's clock runs from the text that announced it.
    Clock::time_point lastInfoAt_ = Clock::now();
    Clock::time_point searchStart_{};
    unsigned probes_ = 0;
};

}  // namespace tervolt::cli
