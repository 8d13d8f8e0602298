// SPDX-License-Identifier: GPL-2.0-or-later
#include <ctime>
#include <cstdio>

#include "monitor/monitor.h"
#include "monitor/system.h"

namespace tervolt::monitor {
namespace {

constexpr std::size_t kHexRowBytes = 16;
constexpr char kDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, std::uint8_t byte) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The line controls a terminal shows as intended; every other control
// character (ESC above all) could move the cursor, clear the screen or
// change the terminal's state, so it is shown, not obeyed.
bool ShownAsIs(std::uint8_t byte) {
    if (byte == '\r' || byte == '\n' || byte == '\t' || byte == '\b')
        return true;
    // Bytes from 0x80 up pass, so multi-byte UTF-8 text stays intact.
    return byte >= 0x20 && byte != 0x7F;
}

bool Printable(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

}  // namespace

std::string TimeStamp(Formatter::Clock::time_point at) {
    const std::time_t seconds = Formatter::Clock::to_time_t(at);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        at.time_since_epoch()).count() % 1000;
    const std::tm local = LocalTime(seconds);
    char text[32];
    // Before 1970 the remainder is negative: -250 becomes 750.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

Formatter::Formatter(FormatOptions options) : options_(options) {}

std::string Formatter::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    std::string out;
    // A full hex row is 79 characters for 16 bytes, just under 5 a byte; time stamps may still
    // make the string grow.
    out.reserve(options_.display == Display::Hex ? bytes.size() * 5 : bytes.size() + 16);
    for (const std::uint8_t byte : bytes) {
        if (options_.display == Display::Hex) {
            if (options_.timestamps && row_.empty())
                out += TimeStamp(now);
            FeedHex(byte, out);
        } else {
            FeedEscaped(byte, now, out);
        }
    }
    return out;
}

void Formatter::FeedEscaped(std::uint8_t byte, Clock::time_point now, std::string& out) {
    if (options_.timestamps && atLineStart_)
        out += TimeStamp(now);
    // Set after the stamp check, which asks about the byte before this one. Only LF counts, so CR
    // LF gives one stamp, not two.
    atLineStart_ = byte == '\n';
    if (options_.display == Display::Raw || ShownAsIs(byte)) {
        out += static_cast<char>(byte);
        return;
    }
    out += "\\x";
    AppendHexByte(out, byte);
}

void Formatter::FeedHex(std::uint8_t byte, std::string& out) {
    row_ += static_cast<char>(byte);
    if (row_.size() < kHexRowBytes)
        return;
    out += HexRow();
    // Must follow HexRow, which prints offset_ as the position of the row's first byte.
    offset_ += row_.size();
    row_.clear();
}

// "00000010  48 65 6C 6C 6F 0A ...  |Hello.|": offset, the bytes, and the
// printable ones, a partial row padded so that its ASCII column lines up.
std::string Formatter::HexRow() const {
    std::string line;
    char offset[24];
    std::snprintf(offset, sizeof offset, "%08llX ", static_cast<unsigned long long>(offset_));
    line += offset;
    for (std::size_t i = 0; i < kHexRowBytes; ++i) {
        if (i == 8)
            line += ' ';
        line += ' ';
        if (i < row_.size())
            AppendHexByte(line, static_cast<std::uint8_t>(row_[i]));
        else
            line += "  ";
    }
    line += "  |";
    for (const char c : row_)
        line += Printable(static_cast<std::uint8_t>(c)) ? c : '.';
    line += "|\n";
    return line;
}

std::string Formatter::Flush() {
    if (options_.display != Display::Hex || row_.empty())
        return {};
    std::string out = HexRow();
    // Advances by the bytes really shown: after a flushed row of 5 the next one starts at
    // 00000005.
    offset_ += row_.size();
    row_.clear();
    return out;
}

std::string LineJoiner::Feed(std::string_view text) {
    held_ += text;
    const std::size_t last = held_.rfind('\n');
    if (last == std::string::npos)
        return {};
    std::string out;
    std::size_t start = 0;
    // With "ab\ncd\nef" held, last is 5 and start goes 0, 3, 6: two lines go out and "ef" stays.
    while (start <= last) {
        const std::size_t end = held_.find('\n', start);
        out += prefix_;
        out.append(held_, start, end + 1 - start);
        start = end + 1;
    }
    held_.erase(0, last + 1);
    return out;
}

std::string LineJoiner::Flush() {
    if (held_.empty())
        return {};
    std::string out = prefix_ + held_ + "\n";
    held_.clear();
    return out;
}

std::string_view LineEndBytes(LineEnd end) {
    switch (end) {
        case LineEnd::Lf:
            return "\n";
        case LineEnd::CrLf:
            return "\r\n";
        case LineEnd::Cr:
            break;
    }
    return "\r";
}

}  // namespace tervolt::monitor
