// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The written program's answer as the run's verdict: what its output must
// hold (each expected pattern in turn) and what ends the run as failed at
// once. Pure: fed the raw bytes as they came, in reads of any size, it says
// where the verdict stands. A pattern is looked for within one line of
// output, a line being ended by CR, LF or CRLF alike, so text split across
// reads still matches and no line end style hides it; the bytes are the
// program's own, never the console's escaped display of them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::cli {

inline constexpr std::chrono::milliseconds kDefaultExpectTimeout{10000};

// One pattern as the operator gave it: plain text, or an ECMAScript regular
// expression.
struct AnswerPattern {
    std::string text;
    bool regex = false;
};

// What the program's answer must be.
struct AnswerRules {
    std::vector<AnswerPattern> expect;  // each met in order, after the one before
    std::vector<AnswerPattern> failOn;  // any one ends the run as failed
    std::chrono::milliseconds timeout = kDefaultExpectTimeout;

    // Whether there is any verdict to await at all.
    bool Awaits() const { return !expect.empty() || !failOn.empty(); }
};

// Why a regular expression cannot be used, or nothing when it can.
std::optional<std::string> RegexProblem(const std::string& pattern);

// "\"ready\"", or "/ready [0-9]+/" for a regular expression.
std::string PatternText(const AnswerPattern& pattern);

// What the rules would await, in one line: "\"ready\" then /v[0-9]/ within
// 10 s; failed at once on \"PANIC\"".
std::string RulesText(const AnswerRules& rules);

// One line of the program's output made safe to show: printable ASCII as it
// is, any other byte as \xNN.
std::string ShownLine(std::string_view raw);

class AnswerMatcher {
public:
    enum class State { Waiting, Met, Failed };

    explicit AnswerMatcher(const AnswerRules& rules);

    // Takes the next bytes of output; the state afterwards. Once met or
    // failed the verdict stays, though later bytes still complete the line
    // shown and the last lines.
    State Feed(std::span<const std::uint8_t> bytes);
    State Feed(std::string_view bytes);
    State Current() const { return state_; }

    // The line the verdict was found in (the last expected pattern's, or
    // the fail pattern's), as far as it has come, without its line end.
    const std::string& VerdictLine() const { return verdictLine_; }
    // Whether that line has ended, so it is shown whole.
    bool VerdictLineEnded() const { return verdictLineEnded_; }
    // The pattern that failed the run, or the first expected one still
    // awaited.
    const AnswerPattern* Culprit() const;
    // How many expected patterns have been met.
    std::size_t MetCount() const { return met_; }
    // The last lines of output (up to kKeptLines, the unfinished one
    // included), raw, oldest first.
    std::vector<std::string> LastLines() const;
    std::uint64_t BytesSeen() const { return seen_; }

    static constexpr std::size_t kKeptLines = 5;
    // A line longer than this is cut there: a program that never sends a
    // line end cannot grow the matcher without bound.
    static constexpr std::size_t kLongestLine = 4096;

private:
    struct Compiled {
        AnswerPattern pattern;
        std::optional<std::regex> regex;
    };

    void Take(std::uint8_t byte);
    void EndLine();
    void Check(bool lineEnded);
    // Where `pattern` is found in the line from `from` on: the end of the
    // match, or nothing.
    std::optional<std::size_t> Find(const Compiled& pattern, std::size_t from,
                                    bool lineEnded) const;

    std::vector<Compiled> expect_;
    std::vector<Compiled> failOn_;
    State state_ = State::Waiting;
    std::size_t met_ = 0;
    std::size_t failedOn_ = 0;
    std::string line_;            // the unfinished line
    std::size_t lineCursor_ = 0;  // where the next expected pattern is looked for
    bool verdictInThisLine_ = false;
    std::string verdictLine_;
    bool verdictLineEnded_ = false;
    bool lastWasCr_ = false;
    std::deque<std::string> lines_;  // ended lines, newest last
    std::uint64_t seen_ = 0;
};

}  // namespace tervolt::cli
