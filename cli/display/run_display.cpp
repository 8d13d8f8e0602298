// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/display/run_display.h"

#include <cstdio>

#include "cli/display/exchange_trace.h"
#include "cli/system/interrupt.h"
#include "cli/system/pumped_wait.h"
#include "engine/hex_record.h"

namespace tervolt::cli {
namespace {

constexpr std::size_t kBarCells = 30;
// Fewer cells than this and the bar drops its counts to keep them.
constexpr std::size_t kMinBarCells = 10;
// Redraws that only move the clock come at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{200};

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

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
            // A box's blank before its break ends a console line with
            // nothing a reader can see.
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

RunDisplay::RunDisplay(std::ostream& out, std::ostream& err, DisplayStyle style, bool eeprom,
                       std::function<bool()> interrupted)
    : out_(out),
      err_(err),
      style_(style),
      eeprom_(eeprom),
      interrupted_(std::move(interrupted)),
      pace_(kRedrawInterval) {}

RunDisplay::~RunDisplay() {
    Finish();
}

void RunDisplay::EndLine() {
    if (open_ != OpenLine::None) {
        out_ << '\n';
        out_.flush();
        open_ = OpenLine::None;
    }
    liveWidth_ = 0;
}

void RunDisplay::Finish() {
    const auto held = std::move(held_);
    held_.clear();
    for (const HeldText& text : held) Line(text.text);
    EndLine();
}

void RunDisplay::Line(const std::string& text) {
    // The bar's last state stays on screen; the line goes below it and the
    // next update starts a new bar.
    EndLine();
    if (!style_.terminal) {
        out_ << text << '\n';
        out_.flush();
        return;
    }
    out_ << text;
    out_.flush();
    open_ = OpenLine::Text;
    openText_ = text.substr(text.rfind('\n') + 1);
    liveWidth_ = openText_.size();
}

void RunDisplay::Diagnostic(const std::string& text) {
    EndLine();
    err_ << "tervolt-cli: " << text << '\n';
    err_.flush();
}

void RunDisplay::ShowBox(const std::string& text) {
    if (Quiet()) {
        // Held with the result line, so that the two come in the order the
        // run told them.
        held_.push_back({false, NormaliseLineBreaks(text)});
        return;
    }
    Line(NormaliseLineBreaks(text));
}

void RunDisplay::Info(const std::string& text) {
    lastInfoAt_ = Clock::now();
    if (Quiet()) {
        // Only the last Info text is the result line; every box stays.
        std::erase_if(held_, [](const HeldText& t) { return t.info; });
        held_.push_back({true, text});
        return;
    }
    Line(text);
}

void RunDisplay::Progress(int percent) {
    percent_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // The run sets 0 before it starts; the bar begins with the first step
    // of the writing.
    if (percent_ > 0 || records_ > 0)
        progressing_ = true;
    if (!progressing_ || Quiet())
        return;
    if (style_.terminal)
        DrawBar();
    else
        PlainProgress();
}

void RunDisplay::RecordWritten(std::size_t packetBytes) {
    ++records_;
    eta_.Written();
    dataBytes_ += packetBytes > 5 ? packetBytes - 5 : 0;
    progressing_ = true;
    if (style_.terminal && !Quiet())
        DrawBar();
}

void RunDisplay::PortOpened() {
    if (!portLine_)
        return;
    err_ << *portLine_ << "\n" << std::flush;
    portLine_.reset();
}

void RunDisplay::Exchanged(const Exchange& exchange) {
    if (exchange.sent.empty())
        return;
    if (exchange.accepted && exchange.sent.front() == engine::kEndCommand)
        BoardEndAcknowledged();
    const bool probe = exchange.sent.front() == engine::kProbeCommand;
    // A read timeout passes before the first probe is heard back.
    if (probe && probes_++ == 0)
        searchStart_ = lastInfoAt_;
    if (style_.verbosity == Verbosity::Verbose)
        Trace(exchange);
    else if (probe && style_.terminal && !Quiet() && open_ == OpenLine::Text)
        DrawSearch();  // probes come a read timeout apart, slow enough to redraw each
}

void RunDisplay::Trace(const Exchange& exchange) {
    Diagnostic(ExchangeTrace(exchange));
}

std::string RunDisplay::Status() const {
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%  %zu record%s  %zu bytes  ", percent_, records_,
                  records_ == 1 ? "" : "s", dataBytes_);
    const std::string eta = eta_.Text(records_, percent_);
    return text + Seconds(Clock::now() - start_) + (eta.empty() ? "" : "  " + eta);
}

void RunDisplay::DrawLive(const std::string& text) {
    // One column short of the width: a terminal that wraps at the last
    // column would otherwise start a second line.
    const std::size_t width = style_.columns > 1 ? style_.columns - 1 : 1;
    std::string line = text.substr(0, width);
    const std::size_t drawn = line.size();
    // Erased to the line's end, not padded with blanks: whatever a longer
    // drawing left behind goes, and no blanks stay before the line break.
    if (drawn < liveWidth_)
        line += "\x1b[K";
    liveWidth_ = drawn;
    out_ << '\r' << line;
    out_.flush();
    pace_.Drawn();
}

void RunDisplay::DrawBar() {
    if (open_ == OpenLine::Text)
        EndLine();
    const std::size_t width = style_.columns > 1 ? style_.columns - 1 : 1;
    std::string status = Status();
    if (width < status.size() + 3 + kMinBarCells) {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%  ", percent_);
        status = percent + Seconds(Clock::now() - start_);
    }
    const std::size_t room = width > status.size() + 3 ? width - status.size() - 3 : 0;
    const std::size_t cells = std::min(kBarCells, room);
    const std::size_t filled = static_cast<std::size_t>(percent_) * cells / 100;
    // Appended piece by piece: GCC 12 misreads a chain of temporaries
    // starting from a literal as overlapping copies (-Wrestrict).
    std::string bar;
    bar.reserve(cells + 3 + status.size());
    bar.append(1, '[').append(filled, '#').append(cells - filled, '-').append("] ").append(status);
    DrawLive(bar);
    open_ = OpenLine::Bar;
}

void RunDisplay::DrawSearch() {
    const std::string status = Seconds(Clock::now() - searchStart_) + "  " +
                               std::to_string(probes_) + (probes_ == 1 ? " probe" : " probes");
    // The counts are what changes; on a narrow terminal the text gives way.
    const std::size_t width = style_.columns > 1 ? style_.columns - 1 : 1;
    const std::size_t room = width > status.size() + 2 ? width - status.size() - 2 : 0;
    DrawLive(openText_.substr(0, room) + "  " + status);
}

void RunDisplay::PlainProgress() {
    if (!pace_.PlainLineDue(percent_, records_))
        return;
    out_ << "Progress: " << Status() << '\n';
    out_.flush();
}

void RunDisplay::Beep() {
    if (!style_.terminal || Quiet())
        return;  // a log gets no bell
    out_ << '\a';
    out_.flush();
}

void RunDisplay::Pump() {
    if (interrupted_ && interrupted_())
        cancelRequested_ = true;
    if (style_.terminal && open_ == OpenLine::Bar && pace_.RedrawDue())
        DrawBar();
}

void RunDisplay::Wait(std::chrono::milliseconds duration) {
    PumpedWait(duration, [this] { Pump(); });
}

}  // namespace tervolt::cli
