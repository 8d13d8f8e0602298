// SPDX-License-Identifier: GPL-2.0-or-later
// The program's answer as a verdict, fed as reads of any size.
#include "cli/answer/answer_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace tervolt::cli {
namespace {

using State = AnswerMatcher::State;

// A pattern found as plain text: the false says it is no regular expression, so dots and brackets
// stand for themselves.
AnswerPattern Text(const char* text) {
    return {text, false};
}
// The same for a regular expression. The backslashes are doubled in the cases only for C++.
AnswerPattern Re(const char* text) {
    return {text, true};
}

// Each case: the rules, the reads as they come, the state after the last
// read and the verdict's line as far as it has come.
TEST(AnswerMatch, VerdictsAcrossReadsAndLineEnds) {
    struct Case {
        const char* name;
        std::vector<AnswerPattern> expect;
        std::vector<AnswerPattern> failOn;
        std::vector<std::string> reads;
        State state;
        const char* line;
    } cases[] = {
        {"whole banner",
         {Text("ready")},
         {},
         {"blink 1.0 ready\r\n"},
         State::Met,
         "blink 1.0 ready"},
        {"split mid-word over three reads",
         {Text("ready")},
         {},
         {"blink 1.0 re", "a", "dy\r\n"},
         State::Met,
         "blink 1.0 ready"},
        {"bare CR ends a line", {Text("ok")}, {}, {"boot\rok\r"}, State::Met, "ok"},
        {"bare LF ends a line", {Text("ok")}, {}, {"boot\nok\n"}, State::Met, "ok"},
        {"CR LF split between reads", {Text("two")}, {}, {"one\r", "\ntwo\r\n"}, State::Met, "two"},
        {"no match across a line end", {Text("ready")}, {}, {"rea\r\ndy\r\n"}, State::Waiting, ""},
        {"met before its line ends", {Text("ready")}, {}, {"ready, v"}, State::Met, "ready, v"},
        {"raw bytes, not their display",
         {Text("\x1b[0mgo")},
         {},
         {"\x1b[0mgo\n"},
         State::Met,
         "\x1b[0mgo"},
        {"the display's escape is not the byte",
         {Text("\\x1B")},
         {},
         {"\x1b\n"},
         State::Waiting,
         ""},
        {"regular expression",
         {Re("v[0-9]+\\.[0-9]+")},
         {},
         {"app v1", "2.7 up\n"},
         State::Met,
         "app v12.7 up"},
        {"$ waits for the line end",
         {Re("ready$")},
         {},
         {"ready", "!\nready", "\r"},
         State::Met,
         "ready"},
        {"^ holds at the line start", {Re("^go")}, {}, {"ago\r\n"}, State::Waiting, ""},
        {"two in order on one line",
         {Text("boot"), Text("ready")},
         {},
         {"boot ready\n"},
         State::Met,
         "boot ready"},
        {"two in order on two lines",
         {Text("boot"), Re("rea.y")},
         {},
         {"boot\n", "ready\n"},
         State::Met,
         "ready"},
        {"two out of order",
         {Text("boot"), Text("ready")},
         {},
         {"ready\nboot\n"},
         State::Waiting,
         ""},
        {"the same text twice needs two",
         {Text("tick"), Text("tick")},
         {},
         {"tick\n"},
         State::Waiting,
         ""},
        {"fail before the banner",
         {Text("ready")},
         {Text("PANIC")},
         {"PANIC 3\nready\n"},
         State::Failed,
         "PANIC 3"},
        {"fail pattern split over reads",
         {Text("ready")},
         {Re("err(or)? [0-9]+")},
         {"er", "ror 4", "2\n"},
         State::Failed,
         "error 42"},
        {"fail after the verdict changes nothing",
         {Text("ready")},
         {Text("PANIC")},
         {"ready\nPANIC\n"},
         State::Met,
         "ready"},
        {"fail and expect on one line: fail wins",
         {Text("ready")},
         {Text("bad")},
         {"bad ready\n"},
         State::Failed,
         "bad ready"},
        {"fail patterns alone wait for the time",
         {},
         {Text("PANIC")},
         {"all good\n"},
         State::Waiting,
         ""},
    };
    // Each case gets a matcher of its own, since the patterns already met and the line begun carry
    // over from one read to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time limit is only handed over here. Feed is given no clock, so a pattern that has
        // not come leaves the state at Waiting, not at Failed.
        AnswerMatcher matcher({c.expect, c.failOn, kDefaultExpectTimeout});
        for (const auto& read : c.reads) matcher.Feed(read);
        EXPECT_EQ(matcher.Current(), c.state);
        // Without a verdict there is no line to compare; the empty text in those rows is only a
        // filler.
        if (c.state != State::Waiting) {
            EXPECT_EQ(matcher.VerdictLine(), c.line);
        }
    }
}

// The verdict's line is completed by what follows, and told as ended once
// its line end has come; the last lines kept are the newest, the
// unfinished one included.
TEST(AnswerMatch, VerdictLineAndLastLines) {
    AnswerMatcher matcher({{Text("ready")}, {}, kDefaultExpectTimeout});
    // The verdict falls as soon as the text is there, though the line is still open, and Feed
    // returns the new state itself.
    EXPECT_EQ(matcher.Feed("a\nb\nc\nd\ne\nready"), State::Met);
    EXPECT_FALSE(matcher.VerdictLineEnded());
    // One read both completes the verdict's line and begins another, so the line must stop at
    // "(v2)" and not take in the "f".
    matcher.Feed(" (v2)\r\nf");
    EXPECT_EQ(matcher.VerdictLine(), "ready (v2)");
    EXPECT_TRUE(matcher.VerdictLineEnded());
    // Seven lines have come by now, a to f with the verdict's line between e and f; the newest
    // five are kept, so a and b are gone.
    EXPECT_EQ(matcher.LastLines(), (std::vector<std::string>{"c", "d", "e", "ready (v2)", "f"}));

    AnswerMatcher waiting({{Text("x"), Text("y")}, {}, kDefaultExpectTimeout});
    waiting.Feed("x\n");
    // The pattern still awaited: "x" was met, so the reason names "y". The check has to end the
    // test on null because the next line dereferences the pointer.
    ASSERT_NE(waiting.Culprit(), nullptr);
    EXPECT_EQ(PatternText(*waiting.Culprit()), "\"y\"");
    EXPECT_EQ(waiting.MetCount(), 1u);
}

// A program that never ends a line cannot grow the matcher without bound,
// and text past the cut is still found.
TEST(AnswerMatch, EndlessLineIsCut) {
    AnswerMatcher matcher({{Text("end")}, {}, kDefaultExpectTimeout});
    // Three times the longest line in a single read, so the cut must work within a read and not
    // only between reads.
    matcher.Feed(std::string(3 * AnswerMatcher::kLongestLine, 'x'));
    // The pattern comes after the cut has been made, so cutting must not stop the search in what
    // follows.
    EXPECT_EQ(matcher.Feed("end"), State::Met);
    EXPECT_LE(matcher.VerdictLine().size(), AnswerMatcher::kLongestLine);
}

TEST(AnswerMatch, Texts) {
    // Control bytes and bytes above ASCII become \x and two capital digits, while the blank stays
    // as it is. In the literal that blank also ends the \xff escape; without it the b would be
    // read as a further hex digit.
    EXPECT_EQ(ShownLine("a\x1b\x7f\xff b"), "a\\x1B\\x7F\\xFF b");
    // Expected patterns are joined by "then" because their order counts. Plain text is shown in
    // quotes and a regular expression between slashes; 2500 ms reads as 2.5 s.
    EXPECT_EQ(
        RulesText(
            {{Text("ready"), Re("v[0-9]")}, {Text("PANIC")}, std::chrono::milliseconds(2500)}),
        "\"ready\" then /v[0-9]/ within 2.5 s; failed at once on \"PANIC\"");
    // With nothing expected, the wait is for silence, so the text starts with "no fail pattern".
    // Fail patterns are joined by "or", as any one of them is enough.
    EXPECT_EQ(RulesText({{}, {Text("a"), Re("b")}, std::chrono::milliseconds(10000)}),
              "no fail pattern within 10 s; failed at once on \"a\" or /b/");
    // A value here is the complaint about the expression; a sound one gives none.
    EXPECT_TRUE(RegexProblem("(unclosed").has_value());
    EXPECT_FALSE(RegexProblem("v[0-9]+").has_value());
}

}  // namespace
}  // namespace tervolt::cli
