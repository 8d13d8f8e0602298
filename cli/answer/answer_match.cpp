// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/answer/answer_match.h"

#include <cstdio>

namespace tervolt::cli {
namespace {

// Decides from a stream of raw bytes whether the expected patterns came in order or a fail pattern
// ended the wait, and words patterns, rules and output lines for display. Feed passes bytes one at
// a time to Take, which builds the current line, and EndLine closes it. Check runs at each line
// end and once after each non-empty read, searching the line through Find. The line, its cursor
// and the verdict persist between reads. Patterns are compiled once, in the constructor, which
// throws on a bad regular expression.
std::regex Compile(const std::string& pattern) {
    return std::regex(pattern, std::regex::ECMAScript);
}

// Milliseconds appear only when they are not zero, without trailing zeros: 10000 gives "10 s";
// 1050 gives ".050", cut to ".05", so "1.05 s".
std::string SecondsText(std::chrono::milliseconds time) {
    const auto ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms % 1000));
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        text += digits;
    }
    return text + " s";
}

std::string PatternList(const std::vector<AnswerPattern>& patterns, const char* joint) {
    std::string list;
    for (const auto& p : patterns) list += (list.empty() ? "" : joint) + PatternText(p);
    return list;
}

}  // namespace

// Uses the same Compile as the matcher's constructor, so a pattern accepted here is accepted there
// too.
std::optional<std::string> RegexProblem(const std::string& pattern) {
    try {
        Compile(pattern);
        return std::nullopt;
    } catch (const std::regex_error& e) {
        return e.what();
    }
}

std::string PatternText(const AnswerPattern& pattern) {
    return pattern.regex ? "/" + pattern.text + "/" : "\"" + pattern.text + "\"";
}

std::string RulesText(const AnswerRules& rules) {
    std::string text;
    if (!rules.expect.empty())
        text = PatternList(rules.expect, " then ") + " within " + SecondsText(rules.timeout);
    else
        text = "no fail pattern within " + SecondsText(rules.timeout);
    if (!rules.failOn.empty())
        text += "; failed at once on " + PatternList(rules.failOn, " or ");
    return text;
}

std::string ShownLine(std::string_view raw) {
    std::string shown;
    for (const char c : raw) {
        // Without the cast, a negative char would be widened with its sign and print as FFFFFF80
        // instead of 80.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
    }
    return shown;
}

AnswerMatcher::AnswerMatcher(const AnswerRules& rules) {
    for (const auto& p : rules.expect)
        expect_.push_back({p, p.regex ? std::optional(Compile(p.text)) : std::nullopt});
    for (const auto& p : rules.failOn)
        failOn_.push_back({p, p.regex ? std::optional(Compile(p.text)) : std::nullopt});
}

AnswerMatcher::State AnswerMatcher::Feed(std::string_view bytes) {
    return Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

AnswerMatcher::State AnswerMatcher::Feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) Take(byte);
    // An unfinished line is searched once per read, not once per byte; an empty read changes
    // nothing, so it is not searched.
    if (!bytes.empty())
        Check(false);
    return state_;
}

const AnswerPattern* AnswerMatcher::Culprit() const {
    // Asked first, since a failed run may also have expected patterns unmet. Otherwise null means
    // that all expected patterns were met or none were given.
    if (state_ == State::Failed)
        return &failOn_[failedOn_].pattern;
    if (met_ < expect_.size())
        return &expect_[met_].pattern;
    return nullptr;
}

std::vector<std::string> AnswerMatcher::LastLines() const {
    std::vector<std::string> lines(lines_.begin(), lines_.end());
    if (!line_.empty())
        lines.push_back(line_);
    // Five ended lines plus the unfinished one make six, so the oldest is dropped.
    if (lines.size() > kKeptLines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kKeptLines));
    return lines;
}

void AnswerMatcher::Take(std::uint8_t byte) {
    ++seen_;
    // The CR is remembered in a member, so a CRLF split between two reads still ends one line and
    // adds no empty one.
    const bool secondHalfOfCrLf = byte == '\n' && lastWasCr_;
    lastWasCr_ = byte == '\r';
    if (secondHalfOfCrLf)
        return;
    if (byte == '\r' || byte == '\n') {
        EndLine();
        return;
    }
    // Byte 4097 of a line without an end closes the first 4096 and starts the next line. No match
    // can span that cut.
    if (line_.size() >= kLongestLine)
        EndLine();
    line_ += static_cast<char>(byte);
}

void AnswerMatcher::EndLine() {
    // Must run before the line is cleared: only this search lets `$` match at the line end, and it
    // marks a verdict's line as ended.
    Check(true);
    // Dropped only after Check has taken the final text, so later lines cannot replace the
    // verdict's line.
    verdictInThisLine_ = false;
    lines_.push_back(std::move(line_));
    if (lines_.size() > kKeptLines)
        lines_.pop_front();
    line_.clear();
    lineCursor_ = 0;
}

void AnswerMatcher::Check(bool lineEnded) {
    if (state_ != State::Waiting) {
        if (verdictInThisLine_) {
            verdictLine_ = line_;
            verdictLineEnded_ = lineEnded;
        }
        return;
    }
    // Fail patterns go first and search from 0, even text the cursor has passed. If one check
    // finds both a fail pattern and the last expected one, the run fails.
    for (std::size_t i = 0; i < failOn_.size(); ++i) {
        if (Find(failOn_[i], 0, lineEnded)) {
            state_ = State::Failed;
            failedOn_ = i;
            break;
        }
    }
    // One line can meet several patterns. For "v1" then "ready" in "v1 ready", the first match
    // ends at 2, the second is searched from there and ends at 8, and the state is Met. With no
    // expected patterns the state stays Waiting, and ProgramVerdict judges by time.
    while (state_ == State::Waiting && met_ < expect_.size()) {
        const auto end = Find(expect_[met_], lineCursor_, lineEnded);
        if (!end)
            break;
        lineCursor_ = *end;
        if (++met_ == expect_.size())
            state_ = State::Met;
    }
    if (state_ != State::Waiting) {
        verdictInThisLine_ = true;
        verdictLine_ = line_;
        verdictLineEnded_ = lineEnded;
    }
}

std::optional<std::size_t> AnswerMatcher::Find(const Compiled& pattern, std::size_t from,
                                               bool lineEnded) const {
    if (!pattern.regex) {
        const auto at = line_.find(pattern.pattern.text, from);
        if (at == std::string::npos)
            return std::nullopt;
        return at + pattern.pattern.text.size();
    }
    // An unfinished line is not yet at its end: "ready$" waits for the
    // line end, though "ready" alone is met as soon as it has come.
    auto flags = std::regex_constants::match_default;
    if (!lineEnded)
        flags |= std::regex_constants::match_not_eol;
    // Tells the regex that a character precedes the cursor, so `^` does not match in mid-line and
    // `\b` takes that character into account.
    if (from > 0)
        flags |= std::regex_constants::match_prev_avail;
    std::smatch match;
    const auto begin = line_.cbegin() + static_cast<std::ptrdiff_t>(from);
    if (!std::regex_search(begin, line_.cend(), match, *pattern.regex, flags))
        return std::nullopt;
    // The match position counts from `begin`, so `from` is added to get an index into the whole
    // line.
    return from + static_cast<std::size_t>(match.position(0) + match.length(0));
}

}  // namespace tervolt::cli
