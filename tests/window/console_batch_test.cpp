// SPDX-License-Identifier: GPL-2.0-or-later
// The console's batches as both windows show them: whole UTF-8 characters
// across reads, one timer a batch, the tail of a batch longer than the
// scroll-back, and the lines a view drops to keep within it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/console_batch.h"

namespace tervolt::window {
namespace {

struct BatchCase {
    const char* name;
    std::vector<std::string> reads;  // appended in turn, then taken once
    std::vector<bool> began;         // what each append said
    std::string taken;
    std::string carried;  // what a following take shows after an empty read
};

std::string Lines(std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST(ConsoleBatch, GathersWholeCharactersAcrossReads) {
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const BatchCase cases[] = {
        {"plain reads join", {"ab", "c\n", "d"}, {true, false, false}, "abc\nd", ""},
        {"a character cut after its lead",
         {"x" + euro.substr(0, 1), euro.substr(1)},
         {true, false},
         "x" + euro,
         ""},
        {"a character cut before its last byte",
         {smile.substr(0, 3), smile.substr(3) + "!"},
         {false, true},
         smile + "!",
         ""},
        {"a cut character at the end waits", {"ok" + euro.substr(0, 2)}, {true}, "ok", euro},
        {"stray continuation bytes pass as they are", {"\x80\x80"}, {true}, "\x80\x80", ""},
        {"an empty read begins nothing", {""}, {false}, "", ""},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleBatch batch;
        for (std::size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(batch.Append(c.reads[i]), c.began[i]) << "read " << i;
        const ConsoleBatchText taken = batch.Take();
        EXPECT_EQ(taken.text, c.taken);
        EXPECT_FALSE(taken.replacesShown);
        if (!c.carried.empty()) {
            // The carried bytes come with the next read, whole.
            batch.Append(c.carried.substr(2) + "z");
            EXPECT_EQ(batch.Take().text, c.carried + "z");
        }
        EXPECT_EQ(batch.Take().text, "");
    }
}

TEST(ConsoleBatch, BeginsAgainAfterATakeAndDropsAllOnClear) {
    ConsoleBatch batch;
    EXPECT_TRUE(batch.Append("a"));
    EXPECT_FALSE(batch.Append("b"));
    EXPECT_EQ(batch.Take().text, "ab");
    EXPECT_TRUE(batch.Append("c\xE2"));
    batch.Clear();
    // Nothing of the cleared character is left to join the next read.
    EXPECT_TRUE(batch.Append("\x82\xAC"));
    EXPECT_EQ(batch.Take().text, "\x82\xAC");
}

TEST(ConsoleBatch, ABatchLongerThanTheScrollBackKeepsItsTail) {
    constexpr std::size_t n = kConsoleScrollBackLines;
    struct TailCase {
        const char* name;
        std::string text;
        bool replaces;
        std::string taken;
    };
    const TailCase cases[] = {
        {"one line end short of the bound", Lines(0, n - 1) + "last", false,
         Lines(0, n - 1) + "last"},
        {"as many line ends as the bound: the first line goes", Lines(0, n), true, Lines(1, n)},
        {"three times the bound, open at its end", Lines(0, 3 * n) + "open", true,
         Lines(2 * n + 1, 3 * n) + "open"},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleBatch batch;
        // In many reads, as a stream brings it.
        for (std::size_t at = 0; at < c.text.size(); at += 4096)
            batch.Append(std::string_view(c.text).substr(at, 4096));
        const ConsoleBatchText taken = batch.Take();
        EXPECT_EQ(taken.replacesShown, c.replaces);
        EXPECT_EQ(taken.text, c.taken);
        EXPECT_FALSE(batch.Take().replacesShown);
    }
}

TEST(ConsoleBatch, ScrollBackCutKeepsTheViewWithinTheBound) {
    constexpr std::size_t n = kConsoleScrollBackLines;
    struct CutCase {
        std::size_t shown, added, cut;
    };
    const CutCase cases[] = {
        {0, 0, 0},         {n - 10, 10, 0},
        {n, 1, n / 4 + 1}, {n / 2, n, n / 2},  // never more than the view shows
        {10, n, 10},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " shown, " + std::to_string(c.added) + " added");
        EXPECT_EQ(ScrollBackCut(c.shown, c.added), c.cut);
        if (c.added <= n) {
            EXPECT_LE(c.shown - c.cut + c.added, n);
        }
    }
}

}  // namespace
}  // namespace tervolt::window
