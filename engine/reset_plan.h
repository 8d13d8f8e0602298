// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the target is reset: the modem-line steps of the pulse before the
// search and of the one after the end command, for boards whose reset is
// wired to another line or with another polarity than the usual one.
//
// The notation, one text per pulse:
//   SEQUENCE := "default" | "none" | "manual" | STEP { "," STEP }
//   STEP     := "D0" | "D1" | "R0" | "R1" | "W" MILLISECONDS
// D is DTR, R is RTS, 1 on and 0 off; W waits 1 to 60000 ms. Letters may be
// in either case and blanks may stand around a step. "none" sends no pulse;
// "manual" asks the operator to press the target's reset and goes on at
// once. The default before the search is "D1,R1,W250,R0" (DTR stays on for
// the whole download) and after the end command "D0,R1,W250,R0".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/refusal.h"

namespace tervolt::engine {

enum class ResetLine { Dtr, Rts };

struct ResetStep {
    enum class Kind { Line, Wait };
    Kind kind = Kind::Wait;
    ResetLine line = ResetLine::Rts;   // for Line
    bool on = false;                   // for Line
    std::chrono::milliseconds wait{};  // for Wait

    friend bool operator==(const ResetStep&, const ResetStep&) = default;
};

struct ResetSequence {
    enum class Mode {
        Steps,   // the steps, in order
        None,    // no pulse at all
        Manual,  // the operator presses the target's reset
    };
    Mode mode = Mode::Steps;
    std::vector<ResetStep> steps;

    friend bool operator==(const ResetSequence&, const ResetSequence&) = default;
};

// The pulse today's boards are wired for, before the search and after the
// end command.
ResetSequence DefaultResetBefore();
ResetSequence DefaultResetAfter();

struct ResetPlan {
    ResetSequence before = DefaultResetBefore();
    ResetSequence after = DefaultResetAfter();

    friend bool operator==(const ResetPlan&, const ResetPlan&) = default;
};

// The levels a sequence's steps leave DTR and RTS at; nothing for a line
// it does not move (and for "none" and "manual").
struct LineLevels {
    std::optional<bool> dtr;
    std::optional<bool> rts;

    friend bool operator==(const LineLevels&, const LineLevels&) = default;
};
LineLevels LevelsAfter(const ResetSequence& sequence);

// `text` in the notation above, or why it is not a sequence. "default"
// reads as `fallback`.
base::Result<ResetSequence> ParseResetSequence(std::string_view text,
                                               const ResetSequence& fallback);

// The sequence in the notation, as ParseResetSequence reads it back:
// "D1,R1,W250,R0", "none", "manual".
std::string SpellResetSequence(const ResetSequence& sequence);

// The sequence in words, for a person to check against the board's wiring:
// "DTR on, RTS on, 250 ms, RTS off"; "no pulse"; "by hand".
std::string DescribeResetSequence(const ResetSequence& sequence);

// The two lines a dry run and a verbose run print:
// "Reset before the search: ..." and "Reset after the end command: ...".
std::vector<std::string> ResetTimeline(const ResetPlan& plan);

}  // namespace tervolt::engine
