// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console_display.h"

#include <cstdio>
#include <thread>

namespace tervolt::cli {
namespace {

constexpr int kBarCells = 30;
// Redraws that only move the clock come at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{200};
constexpr std::chrono::milliseconds kPumpInterval{10};

}  // namespace

std::string NormaliseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            const char pair = c == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

ConsoleDisplay::ConsoleDisplay(std::ostream& out, bool terminal, bool eeprom,
                               std::function<bool()> interrupted)
    : out_(out), terminal_(terminal), eeprom_(eeprom), interrupted_(std::move(interrupted)) {}

ConsoleDisplay::~ConsoleDisplay() {
    Finish();
}

void ConsoleDisplay::Finish() {
    if (barShown_) {
        out_ << '\n';
        out_.flush();
        barShown_ = false;
    }
}

void ConsoleDisplay::Line(const std::string& text) {
    // The bar's last state stays on screen; the line goes below it and the
    // next update starts a new bar.
    Finish();
    out_ << text << '\n';
    out_.flush();
}

void ConsoleDisplay::MessageBox(const std::string& text) {
    Line(NormaliseLineBreaks(text));
}

void ConsoleDisplay::Info(const std::string& text) {
    Line(text);
}

void ConsoleDisplay::Progress(int percent) {
    percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // The run sets 0 before it starts; the bar begins with the first step
    // of the writing.
    if (percent_ > 0 || records_ > 0)
        progressing_ = true;
    if (!progressing_)
        return;
    if (terminal_)
        DrawBar();
    else
        PlainProgress();
}

void ConsoleDisplay::RecordWritten(std::size_t packetBytes) {
    ++records_;
    dataBytes_ += packetBytes > 5 ? packetBytes - 5 : 0;
    progressing_ = true;
    if (terminal_)
        DrawBar();
}

std::string ConsoleDisplay::Status() const {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() / 100;
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%  %zu record%s  %zu bytes  %lld.%lld s", percent_,
                  records_, records_ == 1 ? "" : "s", dataBytes_,
                  static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    return text;
}

void ConsoleDisplay::DrawBar() {
    const int filled = percent_ * kBarCells / 100;
    std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] " +
                      Status();
    // Blanks over whatever a longer previous drawing left behind.
    const std::size_t width = bar.size();
    if (width < barWidth_)
        bar += std::string(barWidth_ - width, ' ');
    barWidth_ = width;
    out_ << bar;
    out_.flush();
    barShown_ = true;
    lastDraw_ = Clock::now();
}

void ConsoleDisplay::PlainProgress() {
    // One line per tenth; at 100 % also the run's final count, since the
    // last record is written after its line set the progress.
    const int tenth = percent_ / 10;
    if (tenth == lastPlainTenth_ && (percent_ < 100 || records_ == lastPlainRecords_))
        return;
    lastPlainTenth_ = tenth;
    lastPlainRecords_ = records_;
    out_ << "Progress: " << Status() << '\n';
    out_.flush();
}

void ConsoleDisplay::Beep() {
    if (!terminal_)
        return;  // a log gets no bell
    out_ << '\a';
    out_.flush();
}

void ConsoleDisplay::Pump() {
    if (interrupted_ && interrupted_())
        cancelRequested_ = true;
    if (terminal_ && barShown_ && Clock::now() - lastDraw_ >= kRedrawInterval)
        DrawBar();
}

void ConsoleDisplay::Wait(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    for (;;) {
        Pump();
        const auto now = Clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPumpInterval, until - now));
    }
}

}  // namespace tervolt::cli
