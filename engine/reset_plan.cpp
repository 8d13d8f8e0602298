// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/reset_plan.h"

#include <cctype>

namespace tervolt::engine {
namespace {

using std::chrono::milliseconds;

// Long enough for any board's reset circuit and settle time; longer is a
// typo (W2500O) rather than a wiring.
constexpr long kLongestWait = 60000;

// The fields a kind does not use keep their defaults. ResetStep's equality compares every field,
// so a parsed "D1" equals the same step in a default sequence only because `wait` is left at zero
// in both.
ResetStep Line(ResetLine line, bool on) {
    return {.kind = ResetStep::Kind::Line, .line = line, .on = on};
}
ResetStep Wait(long ms) {
    return {.kind = ResetStep::Kind::Wait, .wait = milliseconds(ms)};
}

std::string_view Trimmed(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char, which a byte above 0x7F can
    // be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Only `text` is folded to lower case, so `word` must be given in lower case already.
bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// The milliseconds of a wait step, or nothing when they are no number from
// 1 to kLongestWait.
std::optional<long> WaitMilliseconds(std::string_view digits) {
    // Five digits reach at most 99999, so the sum below cannot overflow a long. Leading zeros
    // count as digits: "00250" reads as 250, "000250" is refused.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    long ms = 0;
    for (char c : digits) {
        // Signs and blanks are refused here too, so "W 250" and "W+250" are no steps.
        if (c < '0' || c > '9')
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    if (ms < 1 || ms > kLongestWait)
        return std::nullopt;
    return ms;
}

// One step of a sequence, or nothing when it is none.
std::optional<ResetStep> ParseStep(std::string_view step) {
    // No step is shorter than two characters; this also turns away an empty step before its first
    // character is read.
    if (step.size() < 2)
        return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(step[0])));
    // Waits are taken first because their length varies; the line steps below must be exactly two
    // characters, so "D10" is refused.
    if (letter == 'W') {
        const auto ms = WaitMilliseconds(step.substr(1));
        return ms ? std::optional(Wait(*ms)) : std::nullopt;
    }
    if ((letter != 'D' && letter != 'R') || step.size() != 2 || (step[1] != '0' && step[1] != '1'))
        return std::nullopt;
    return Line(letter == 'D' ? ResetLine::Dtr : ResetLine::Rts, step[1] == '1');
}

const char* LineName(ResetLine line) {
    return line == ResetLine::Dtr ? "DTR" : "RTS";
}

}  // namespace

// DTR is raised and not lowered again, while RTS is on for 250 ms and then off, so LevelsAfter
// gives DTR on and RTS off.
ResetSequence DefaultResetBefore() {
    return {ResetSequence::Mode::Steps,
            {Line(ResetLine::Dtr, true), Line(ResetLine::Rts, true), Wait(250),
             Line(ResetLine::Rts, false)}};
}

// Here DTR drops first, before the RTS pulse, and both lines end up off.
ResetSequence DefaultResetAfter() {
    return {ResetSequence::Mode::Steps,
            {Line(ResetLine::Dtr, false), Line(ResetLine::Rts, true), Wait(250),
             Line(ResetLine::Rts, false)}};
}

// Later steps overwrite earlier ones, so the last move of each line counts: "R1,W250,R0" gives RTS
// off and leaves DTR without a value. Waits change nothing.
LineLevels LevelsAfter(const ResetSequence& sequence) {
    LineLevels levels;
    if (sequence.mode != ResetSequence::Mode::Steps)
        return levels;
    for (const auto& step : sequence.steps) {
        if (step.kind != ResetStep::Kind::Line)
            continue;
        (step.line == ResetLine::Dtr ? levels.dtr : levels.rts) = step.on;
    }
    return levels;
}

base::Result<ResetSequence> ParseResetSequence(std::string_view text,
                                               const ResetSequence& fallback) {
    const std::string_view whole = Trimmed(text);
    if (whole.empty())
        return base::Refusal{"an empty reset sequence"};
    // The three words count only as the whole text. In "none,W5" the word reaches ParseStep and is
    // refused as no step.
    if (SameWord(whole, "default"))
        return fallback;
    if (SameWord(whole, "none"))
        return ResetSequence{ResetSequence::Mode::None, {}};
    if (SameWord(whole, "manual"))
        return ResetSequence{ResetSequence::Mode::Manual, {}};
    ResetSequence sequence;
    std::size_t number = 0;
    // Each round takes the text up to the next comma, and the round that finds no comma is the
    // last. A trailing comma leaves an empty rest that is still read as a step, so "D1," is
    // refused with "step 2 is empty", just as "D1,,R0" is.
    for (std::string_view rest = whole;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view step = Trimmed(rest.substr(0, comma));
        ++number;
        const auto parsed = ParseStep(step);
        if (!parsed) {
            const std::string what = step.empty() ? "step " + std::to_string(number) + " is empty"
                                                  : "'" + std::string(step) + "' is no step";
            // One bad step refuses the whole text; the steps already gathered are dropped with
            // `sequence`, so no caller gets half a pulse.
            return base::Refusal{what +
                                 " (steps are D0, D1, R0, R1 and W1 to W60000, comma-separated)"};
        }
        sequence.steps.push_back(*parsed);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return sequence;
}

// Gives one fixed spelling whatever form was typed: " d1 , w0250" parses and comes back as
// "D1,W250". A sequence that came from "default" is spelled out step by step, since the word
// itself is not kept.
std::string SpellResetSequence(const ResetSequence& sequence) {
    switch (sequence.mode) {
        case ResetSequence::Mode::None:
            return "none";
        case ResetSequence::Mode::Manual:
            return "manual";
        case ResetSequence::Mode::Steps:
            break;
    }
    std::string text;
    for (const auto& step : sequence.steps) {
        if (!text.empty())
            text += ',';
        if (step.kind == ResetStep::Kind::Wait)
            text += "W" + std::to_string(step.wait.count());
        else
            text += std::string(step.line == ResetLine::Dtr ? "D" : "R") + (step.on ? "1" : "0");
    }
    return text;
}

// Wording for people only: ParseResetSequence does not read "250 ms" or "no pulse" back, so text
// meant to be parsed again has to come from SpellResetSequence.
std::string DescribeResetSequence(const ResetSequence& sequence) {
    switch (sequence.mode) {
        case ResetSequence::Mode::None:
            return "no pulse";
        case ResetSequence::Mode::Manual:
            return "by hand (\"Press the target's reset now\")";
        case ResetSequence::Mode::Steps:
            break;
    }
    std::string text;
    for (const auto& step : sequence.steps) {
        if (!text.empty())
            text += ", ";
        if (step.kind == ResetStep::Kind::Wait)
            text += std::to_string(step.wait.count()) + " ms";
        else
            text += std::string(LineName(step.line)) + (step.on ? " on" : " off");
    }
    return text;
}

// Both lines are given in every mode, so a pulse that is switched off shows up as "no pulse" and
// is not left out.
std::vector<std::string> ResetTimeline(const ResetPlan& plan) {
    return {"Reset before the search: " + DescribeResetSequence(plan.before),
            "Reset after the end command: " + DescribeResetSequence(plan.after)};
}

}  // namespace tervolt::engine
