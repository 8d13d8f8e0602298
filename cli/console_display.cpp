// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console_display.h"

#include <cstdio>

#include "cli/pumped_wait.h"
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

std::string Bytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", b);
        text += pair;
    }
    return text;
}

std::string Reply(std::span<const std::uint8_t> reply) {
    return reply.empty() ? "no reply" : "reply " + Bytes(reply);
}

// "line 12, word 0x0010" for a write packet, "end command after line 12"
// for the end.
std::string Where(const Operator::Exchange& exchange) {
    if (exchange.sent.front() != kWriteCommand || exchange.sent.size() < 3)
        return "end command after line " + std::to_string(exchange.line);
    char word[16];
    std::snprintf(word, sizeof word, "0x%04X", exchange.sent[1] << 8 | exchange.sent[2]);
    return "line " + std::to_string(exchange.line) + ", word " + word;
}

std::string OneLine(const std::string& text) {
    std::string line = NormaliseLineBreaks(text);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::string squeezed;
    for (char c : line)
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' '))
            squeezed += c;
    return squeezed;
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
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

ConsoleDisplay::ConsoleDisplay(std::ostream& out, std::ostream& err, ConsoleStyle style,
                               bool eeprom, std::function<bool()> interrupted)
    : out_(out), err_(err), style_(style), eeprom_(eeprom), interrupted_(std::move(interrupted)) {}

ConsoleDisplay::~ConsoleDisplay() {
    Finish();
}

void ConsoleDisplay::EndLine() {
    if (open_ != OpenLine::None) {
        out_ << '\n';
        out_.flush();
        open_ = OpenLine::None;
    }
    liveWidth_ = 0;
}

void ConsoleDisplay::Finish() {
    if (heldResult_) {
        const std::string result = *heldResult_;
        heldResult_.reset();
        Line(result);
    }
    EndLine();
}

void ConsoleDisplay::Line(const std::string& text) {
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

void ConsoleDisplay::Diagnostic(const std::string& text) {
    EndLine();
    err_ << "tervolt-cli: " << text << '\n';
    err_.flush();
}

void ConsoleDisplay::MessageBox(const std::string& text) {
    lastBox_ = OneLine(text);
    Line(NormaliseLineBreaks(text));
}

void ConsoleDisplay::Info(const std::string& text) {
    lastInfo_ = Clock::now();
    if (Quiet()) {
        heldResult_ = text;
        return;
    }
    Line(text);
}

void ConsoleDisplay::Progress(int percent) {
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

void ConsoleDisplay::RecordWritten(std::size_t packetBytes) {
    ++records_;
    dataBytes_ += packetBytes > 5 ? packetBytes - 5 : 0;
    progressing_ = true;
    if (style_.terminal && !Quiet())
        DrawBar();
}

void ConsoleDisplay::Exchanged(const Exchange& exchange) {
    if (exchange.sent.empty())
        return;
    const bool probe = exchange.sent.front() == kProbeCommand;
    if (probe) {
        // The search began with the text that announced it, a read
        // timeout before its first probe is heard back.
        if (probes_++ == 0)
            searchStart_ = lastInfo_;
    } else if (!exchange.accepted) {
        exchangeFailure_ =
            Where(exchange) + ": " +
            (exchange.reply.empty() ? "no reply in time"
                                    : "refused by the bootloader, " + Reply(exchange.reply));
    }
    if (style_.verbosity == Verbosity::Verbose)
        Trace(exchange);
    else if (probe && style_.terminal && !Quiet() && open_ == OpenLine::Text)
        DrawSearch();  // probes come a read timeout apart, slow enough to redraw each
}

void ConsoleDisplay::Trace(const Exchange& exchange) {
    const bool probe = exchange.sent.front() == kProbeCommand;
    Diagnostic((probe ? std::string("probe") : Where(exchange)) + ": sent " + Bytes(exchange.sent) +
               ", " + Reply(exchange.reply) +
               (exchange.accepted ? ""
                : probe           ? ""
                                  : " (not accepted)"));
}

ConsoleDisplay::Clock::duration ConsoleDisplay::SearchTime() const {
    return probes_ ? Clock::now() - searchStart_ : Clock::duration::zero();
}

std::string ConsoleDisplay::Status() const {
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%  %zu record%s  %zu bytes  ", percent_, records_,
                  records_ == 1 ? "" : "s", dataBytes_);
    return text + Seconds(Clock::now() - start_);
}

void ConsoleDisplay::DrawLive(const std::string& text) {
    // One column short of the width: a terminal that wraps at the last
    // column would otherwise start a second line.
    const std::size_t width = style_.columns > 1 ? style_.columns - 1 : 1;
    std::string line = text.substr(0, width);
    const std::size_t drawn = line.size();
    // Blanks over whatever a longer previous drawing left behind.
    if (drawn < liveWidth_)
        line += std::string(liveWidth_ - drawn, ' ');
    liveWidth_ = drawn;
    out_ << '\r' << line;
    out_.flush();
    lastDraw_ = Clock::now();
}

void ConsoleDisplay::DrawBar() {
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

void ConsoleDisplay::DrawSearch() {
    const std::string status = Seconds(SearchTime()) + "  " + std::to_string(probes_) +
                               (probes_ == 1 ? " probe" : " probes");
    // The counts are what changes; on a narrow terminal the text gives way.
    const std::size_t width = style_.columns > 1 ? style_.columns - 1 : 1;
    const std::size_t room = width > status.size() + 2 ? width - status.size() - 2 : 0;
    DrawLive(openText_.substr(0, room) + "  " + status);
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
    if (!style_.terminal || Quiet())
        return;  // a log gets no bell
    out_ << '\a';
    out_.flush();
}

void ConsoleDisplay::Pump() {
    if (interrupted_ && interrupted_())
        cancelRequested_ = true;
    if (style_.terminal && open_ == OpenLine::Bar && Clock::now() - lastDraw_ >= kRedrawInterval)
        DrawBar();
}

void ConsoleDisplay::Wait(std::chrono::milliseconds duration) {
    PumpedWait(duration, [this] { Pump(); });
}

}  // namespace tervolt::cli
