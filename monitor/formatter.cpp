// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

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

// The length of the UTF-8 character that `lead` begins, 1 to 4; 0 for a
// byte no character begins with (a continuation byte, C0, C1, F5 to FF).
std::size_t CharacterLength(std::uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` goes on the character `held` begins: a continuation byte,
// and after some leads a narrower one, so that no overlong form, no
// surrogate and nothing past U+10FFFF counts as a character.
bool Continues(std::string_view held, std::uint8_t byte) {
    if (held.size() == 1) {
        switch (static_cast<std::uint8_t>(held[0])) {
            case 0xE0:
                return byte >= 0xA0 && byte <= 0xBF;
            case 0xED:
                return byte >= 0x80 && byte <= 0x9F;
            case 0xF0:
                return byte >= 0x90 && byte <= 0xBF;
            case 0xF4:
                return byte >= 0x80 && byte <= 0x8F;
            default:
                break;
        }
    }
    return (byte & 0xC0) == 0x80;
}

// The line controls a terminal shows as intended; every other control
// character (ESC above all, and the C1 ones, U+0080 to U+009F, which a
// terminal may take as ESC sequences) could move the cursor, clear the
// screen or change the terminal's state, so it is shown, not obeyed.
bool AsciiShownAsIs(std::uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t' ||
           byte == '\b';
}

// A character of two bytes or more: all but C2 80 to C2 9F, which are
// U+0080 to U+009F.
bool ShownAsIs(std::string_view character) {
    return static_cast<std::uint8_t>(character[0]) != 0xC2 ||
           static_cast<std::uint8_t>(character[1]) >= 0xA0;
}

bool Printable(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

}  // namespace

std::string TimeStamp(Formatter::Clock::time_point at) {
    const std::time_t seconds = Formatter::Clock::to_time_t(at);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    const std::tm local = LocalTime(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

Formatter::Formatter(FormatOptions options) : options_(options) {}

std::string Formatter::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    std::string out;
    out.reserve(options_.display == Display::Hex ? bytes.size() * 5 : bytes.size() + 16);
    for (const std::uint8_t byte : bytes) {
        if (options_.display == Display::Hex) {
            if (row_.empty()) {
                heldSince_ = now;
                if (options_.timestamps)
                    out += TimeStamp(now);
            }
            FeedHex(byte, out);
        } else {
            FeedText(byte, now, out);
        }
    }
    if (!bytes.empty())
        lastByte_ = now;
    return out;
}

void Formatter::FeedText(std::uint8_t byte, Clock::time_point now, std::string& out) {
    if (options_.display == Display::Raw) {
        ShowByte(byte, true, now, out);
        return;
    }
    if (!character_.empty()) {
        if (Continues(character_, byte)) {
            character_ += static_cast<char>(byte);
            if (character_.size() < characterLength_)
                return;
            const std::string whole = std::exchange(character_, {});
            ShowUnit(whole, ShownAsIs(whole), now, out);
            return;
        }
        // Cut short: what came of it is no character, and this byte may
        // begin the next one.
        ShowUnfinished(now, out);
    }
    const std::size_t length = CharacterLength(byte);
    if (length > 1) {
        character_ = static_cast<char>(byte);
        characterLength_ = length;
        heldSince_ = now;
        return;
    }
    ShowByte(byte, length == 1 && AsciiShownAsIs(byte), now, out);
}

void Formatter::ShowByte(std::uint8_t byte, bool asIs, Clock::time_point now, std::string& out) {
    if (options_.timestamps && atLineStart_)
        out += TimeStamp(now);
    atLineStart_ = byte == '\n';
    if (asIs) {
        out += static_cast<char>(byte);
        return;
    }
    out += "\\x";
    AppendHexByte(out, byte);
}

void Formatter::ShowUnit(std::string_view bytes, bool asIs, Clock::time_point now,
                         std::string& out) {
    if (options_.timestamps && atLineStart_)
        out += TimeStamp(now);
    atLineStart_ = false;
    if (asIs) {
        out += bytes;
        return;
    }
    for (const char c : bytes) {
        out += "\\x";
        AppendHexByte(out, static_cast<std::uint8_t>(c));
    }
}

void Formatter::ShowUnfinished(Clock::time_point now, std::string& out) {
    ShowUnit(std::exchange(character_, {}), false, now, out);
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
    for (const char c : row_) line += Printable(static_cast<std::uint8_t>(c)) ? c : '.';
    line += "|\n";
    return line;
}

bool Formatter::HeldLongEnough(Clock::time_point now) const {
    if (row_.empty() && character_.empty())
        return false;
    // A clock set back is no reason to hold the bytes for ever.
    if (now < lastByte_)
        return true;
    return now - lastByte_ >= kHeldQuiet || now - heldSince_ >= kHeldLongest;
}

std::optional<Formatter::Clock::duration> Formatter::DueIn(Clock::time_point now) const {
    if (row_.empty() && character_.empty())
        return std::nullopt;
    if (now < lastByte_)
        return Clock::duration::zero();
    const auto due = std::min(lastByte_ + kHeldQuiet, heldSince_ + kHeldLongest);
    return std::max(due - now, Clock::duration::zero());
}

std::string Formatter::Due(Clock::time_point now) {
    return HeldLongEnough(now) ? Flush() : std::string();
}

std::string Formatter::Flush() {
    std::string out;
    if (!character_.empty())
        ShowUnfinished(lastByte_, out);
    if (!row_.empty()) {
        out += HexRow();
        offset_ += row_.size();
        row_.clear();
    }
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
