// SPDX-License-Identifier: GPL-2.0-or-later
// The reset notation: what each text reads as, what it is refused for, and
// the words a person checks against the board's wiring.

#include <gtest/gtest.h>

#include "engine/reset_plan.h"

namespace tervolt {
namespace {

// Takes reset texts through the parser and back out as notation or as words. ParseResetSequence
// yields either a sequence or a reason for refusal, and its second argument is the sequence that
// the word "default" stands for. SpellResetSequence writes a sequence in one normal form that must
// parse to the same sequence again. ResetTimeline turns a plan of two sequences into sentences, so
// D1,R1,W250,R0 reads as DTR on, RTS on, 250 ms, RTS off.
TEST(ResetNotation, ReadsStepsWordsAndRefusals) {
    struct Case {
        const char* text;
        const char* spelled;  // read back in the notation; empty: refused
        const char* error;    // a part of the reason, when refused
    } cases[] = {
        {.text = "D1,R1,W250,R0", .spelled = "D1,R1,W250,R0", .error = ""},
        {.text = " d0 , w250 ,d1 ", .spelled = "D0,W250,D1", .error = ""},
        {.text = "R1,W60000,R0", .spelled = "R1,W60000,R0", .error = ""},
        {.text = "W1", .spelled = "W1", .error = ""},
        {.text = "default", .spelled = "D1,R1,W250,R0", .error = ""},
        {.text = "NONE", .spelled = "none", .error = ""},
        {.text = "Manual", .spelled = "manual", .error = ""},
        {.text = "", .spelled = "", .error = "empty reset sequence"},
        {.text = "  ", .spelled = "", .error = "empty reset sequence"},
        {.text = "D1,,R0", .spelled = "", .error = "step 2 is empty"},
        {.text = "D1,", .spelled = "", .error = "step 2 is empty"},
        {.text = "D2", .spelled = "", .error = "'D2' is no step"},
        {.text = "D10", .spelled = "", .error = "'D10' is no step"},
        {.text = "rts", .spelled = "", .error = "'rts' is no step"},
        {.text = "W0", .spelled = "", .error = "'W0' is no step"},
        {.text = "W60001", .spelled = "", .error = "'W60001' is no step"},
        {.text = "W", .spelled = "", .error = "'W' is no step"},
        {.text = "W25O", .spelled = "", .error = "'W25O' is no step"},
        {.text = "W-5", .spelled = "", .error = "'W-5' is no step"},
        {.text = "D1 R1", .spelled = "", .error = "'D1 R1' is no step"},
        {.text = "none,D1", .spelled = "", .error = "'none' is no step"},
    };
    // Blanks around a step are dropped and letters may be small, but a blank inside a step, as in
    // "D1 R1", is refused. Waits run from 1 to 60000, with 0 and 60001 as the first values
    // outside. A word such as "none" stands alone and is no step in a list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const base::Result<engine::ResetSequence> parsed =
            engine::ParseResetSequence(c.text, engine::DefaultResetBefore());
        if (*c.spelled == '\0') {
            EXPECT_FALSE(parsed);
            // Looking for a part of the reason leaves the rest of its wording free to change.
            EXPECT_NE(parsed.error().reason.find(c.error), std::string::npos)
                << parsed.error().reason;
            // A refused text holds no sequence, so the checks below, which read it, must be
            // skipped.
            continue;
        }
        // This ends the whole test, not just the case, because the next line reads the parsed
        // value.
        ASSERT_TRUE(parsed) << parsed.error().reason;
        EXPECT_EQ(engine::SpellResetSequence(*parsed), c.spelled);
        // What is spelled reads back as the same sequence.
        EXPECT_EQ(engine::ParseResetSequence(c.spelled, engine::DefaultResetBefore()), parsed);
    }
}

// The defaults are today's pulses, step for step.
TEST(ResetNotation, DefaultsAreTodaysPulsesInWords) {
    EXPECT_EQ(engine::SpellResetSequence(engine::DefaultResetBefore()), "D1,R1,W250,R0");
    EXPECT_EQ(engine::SpellResetSequence(engine::DefaultResetAfter()), "D0,R1,W250,R0");
    // The same word gives the pulse for after the end command here, since that is the fallback
    // passed in.
    EXPECT_EQ(engine::ParseResetSequence("default", engine::DefaultResetAfter()),
              engine::DefaultResetAfter());
    // An empty plan carries both default sequences.
    EXPECT_EQ(engine::ResetTimeline({}),
              (std::vector<std::string>{
                  "Reset before the search: DTR on, RTS on, 250 ms, RTS off",
                  "Reset after the end command: DTR off, RTS on, 250 ms, RTS off"}));
    // The fallback may be empty because neither text uses the word "default".
    const engine::ResetPlan other{engine::ParseResetSequence("D0,W250,D1", {}).value(),
                                  engine::ParseResetSequence("manual", {}).value()};
    EXPECT_EQ(engine::ResetTimeline(other),
              (std::vector<std::string>{
                  "Reset before the search: DTR off, 250 ms, DTR on",
                  "Reset after the end command: by hand (\"Press the target's reset now\")"}));
    // A sequence without steps still gets words of its own, so a reader does not face a blank.
    EXPECT_EQ(engine::DescribeResetSequence(engine::ParseResetSequence("none", {}).value()),
              "no pulse");
}

}  // namespace
}  // namespace tervolt
