// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/display/line_sink.h"

namespace tervolt::cli {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};

// Auto-wrap off while the block is drawn: a status line wider than the
// terminal is cut at its edge instead of taking two rows, so moving up by
// the block's line count always lands on its first line.
constexpr char kWrapOff[] = "\x1b[?7l";
constexpr char kWrapOn[] = "\x1b[?7h";
constexpr char kClearToEndOfLine[] = "\x1b[K";
constexpr char kClearToEndOfScreen[] = "\x1b[J";

}  // namespace

LineSink::LineSink(std::ostream& out, bool terminal, std::size_t statusLines)
    : out_(out), terminal_(terminal), status_(terminal ? statusLines : 0) {}

void LineSink::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    EraseBlock();
    out_ << text << '\n';
    DrawBlock();
    out_.flush();
}

void LineSink::WholeLines(std::string_view lines) {
    if (lines.empty())
        return;
    std::lock_guard lock(mutex_);
    EraseBlock();
    out_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    DrawBlock();
    out_.flush();
}

void LineSink::Status(std::size_t index, const std::string& text, bool now) {
    std::lock_guard lock(mutex_);
    if (index >= status_.size() || statusEnded_)
        return;
    status_[index] = text;
    if (!now && blockShown_ && Clock::now() - lastDraw_ < kRedrawInterval)
        return;
    EraseBlock();
    DrawBlock();
    out_.flush();
}

void LineSink::EndStatus() {
    std::lock_guard lock(mutex_);
    if (status_.empty() || statusEnded_)
        return;
    EraseBlock();
    DrawBlock();
    out_.flush();
    statusEnded_ = true;
}

void LineSink::EraseBlock() {
    if (!blockShown_ || statusEnded_)
        return;
    // Back to the column 0 of the block's first line, then everything below.
    out_ << "\x1b[" << status_.size() << 'F' << kClearToEndOfScreen;
    blockShown_ = false;
}

void LineSink::DrawBlock() {
    if (status_.empty() || statusEnded_)
        return;
    out_ << kWrapOff;
    for (const auto& line : status_) out_ << '\r' << line << kClearToEndOfLine << '\n';
    out_ << kWrapOn;
    blockShown_ = true;
    lastDraw_ = Clock::now();
}

}  // namespace tervolt::cli
