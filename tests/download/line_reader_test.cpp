// SPDX-License-Identifier: GPL-2.0-or-later
// How the HEX file is cut into lines, and the errors of opening and reading it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "engine/hex_file.h"
#include "engine/line_reader.h"
#include "engine/run_error.h"
#include "tests/download/run_rig.h"

namespace tervolt {
namespace {

using Lines = std::vector<std::string>;

struct CutCase {
    const char* name;
    std::string text;
    Lines lines;
};

const std::vector<CutCase>& CutCases() {
    static const std::vector<CutCase> cases = {
        {.name = "empty text", .text = "", .lines = {}},
        {.name = "one line without a line end", .text = ":00000001FF", .lines = {":00000001FF"}},
        {.name = "CR LF", .text = "a\r\nb\r\n", .lines = {"a", "b"}},
        {.name = "CR alone", .text = "a\rb\r", .lines = {"a", "b"}},
        {.name = "mixed CR and CR LF", .text = "a\rb\r\nc", .lines = {"a", "b", "c"}},
        {.name = "LF alone, as Linux tools write", .text = "a\nb\nc\n", .lines = {"a", "b", "c"}},
        {.name = "LF CR is one line end", .text = "a\n\rb\n\r", .lines = {"a", "b"}},
        {.name = "all four line ends mixed",
         .text = "a\r\nb\n\rc\rd\ne",
         .lines = {"a", "b", "c", "d", "e"}},
        {.name = "CR LF CR: one line end, then an empty line",
         .text = "a\r\n\rb",
         .lines = {"a", "", "b"}},
        {.name = "CR CR gives an empty line", .text = "a\r\rb", .lines = {"a", "", "b"}},
        {.name = "LF LF gives an empty line", .text = "a\n\nb", .lines = {"a", "", "b"}},
        {.name = "blank line in the middle", .text = "a\r\n\r\nb\r\n", .lines = {"a", "", "b"}},
        {.name = "trailing blank line", .text = "a\r\n\r\n", .lines = {"a", ""}},
        {.name = "a lone CR is one empty line", .text = "\r", .lines = {""}},
        {.name = "a lone LF is one empty line", .text = "\n", .lines = {""}},
        {.name = "Ctrl-Z ends the text",
         .text = "a\r\nb\x1A"
                 "c\r\nd\r\n",
         .lines = {"a", "b"}},
        {.name = "Ctrl-Z at the start of a line",
         .text = "a\r\n\x1A"
                 "b\r\n",
         .lines = {"a"}},
        {.name = "Ctrl-Z right after a CR", .text = "a\r\x1A\nb", .lines = {"a"}},
        {.name = "Ctrl-Z right after an LF", .text = "a\n\x1A\rb", .lines = {"a"}},
        {.name = "Ctrl-Z first",
         .text = "\x1A"
                 "a\r\n",
         .lines = {}},
        {.name = "NUL is an ordinary character",
         .text = std::string("a\0b\r\n", 5),
         .lines = {std::string("a\0b", 3)}},
    };
    return cases;
}

TEST(LineRule, CutsAtCarriageReturnOrLineFeed) {
    for (const auto& c : CutCases()) EXPECT_EQ(engine::CutLines(c.text), c.lines) << c.name;
}

// The text arrives in chunks of the file's reads; a CR at the end of one
// chunk and its LF at the start of the next must still be one line end.
TEST(LineRule, ChunkBoundariesDoNotMatter) {
    for (const auto& c : CutCases()) {
        for (std::size_t size = 1; size <= 4; ++size) {
            std::size_t at = 0;
            engine::LineReader reader([&]() -> std::string_view {
                const std::string_view rest = std::string_view(c.text).substr(at);
                const auto chunk = rest.substr(0, size);
                at += chunk.size();
                return chunk;
            });
            Lines got;
            std::string line;
            while (reader.Next(line)) got.push_back(line);
            EXPECT_EQ(got, c.lines) << c.name << ", chunks of " << size;
            EXPECT_TRUE(reader.AtEnd());
        }
    }
}

TEST(LineRule, AtEndLooksPastTheLineEndOfTheLastLine) {
    engine::LineReader reader([given = false]() mutable -> std::string_view {
        if (given)
            return {};
        given = true;
        return "a\r\n";
    });
    EXPECT_FALSE(reader.AtEnd());
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_TRUE(reader.AtEnd());  // the LF belongs to "a", nothing follows
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(line, "");
}

TEST(LineRule, NoLimitOnLineLength) {
    const std::string longLine(3'000'000, 'x');
    EXPECT_EQ(engine::CutLines(longLine + "\r\nend"), (Lines{longLine, "end"}));
}

// The download keeps only a line's head, and of the rest only the first
// character that is not a blank: the rest is read past, so a huge line
// costs no memory, its length is still known, and whether anything but
// blanks follows the head is never lost.
TEST(LineRule, KeepsTheHeadOfALineAndItsFirstNonBlankAfterAndCountsTheRest) {
    const std::string blanks(2'000'000, ' ');
    const std::string text = std::string(3'000'000, 'x') + "\nshort\n" +
                             std::string(engine::kLongestRecord, 'y') + blanks + "\t z" + blanks +
                             "\n" + std::string(engine::kLongestRecord, 'w') + blanks + "\t\n";
    std::size_t at = 0;
    engine::LineReader reader([&]() -> std::string_view {
        const auto chunk = std::string_view(text).substr(at, 4096);
        at += chunk.size();
        return chunk;
    });
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, std::string(engine::kLongestRecord + 1, 'x'));
    EXPECT_GE(line.capacity(), line.size());
    EXPECT_LT(line.capacity(), 4 * engine::kLongestRecord);
    EXPECT_EQ(reader.LastLength(), 3'000'000u);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "short");
    EXPECT_EQ(reader.LastLength(), 5u);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, std::string(engine::kLongestRecord, 'y') + "z");
    EXPECT_EQ(reader.LastLength(), engine::kLongestRecord + 2 * blanks.size() + 3);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, std::string(engine::kLongestRecord, 'w'));
    EXPECT_EQ(reader.LastLength(), engine::kLongestRecord + blanks.size() + 1);
    EXPECT_FALSE(reader.Next(line));
}

class HexFileTest : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

TEST_F(HexFileTest, ReadsAFileAcrossManyChunks) {
    // Longer than one read, with CR LF pairs falling on every offset.
    std::string text;
    Lines expected;
    for (int i = 0; i < 30000; ++i) {
        expected.push_back(
            std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
        text += expected.back() + "\r\n";
    }
    const auto path = dir.Write("big.hex", text +
                                               "\x1A"
                                               "junk");
    engine::HexFile file(path);
    Lines got;
    std::string line;
    while (file.Next(line)) got.push_back(line);
    EXPECT_EQ(got, expected);
    engine::HexFile again(path);
    EXPECT_EQ(again.CountLines(), expected.size());
}

TEST_F(HexFileTest, OpeningErrorsCarryTheRunTimeTexts) {
    auto what = [](const std::string& path) -> std::string {
        try {
            engine::HexFile file(path);
            std::string line;
            while (file.Next(line)) {
            }
        } catch (const engine::RunError& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(what(dir.Path() + "/missing.hex"), "File not found");
    EXPECT_EQ(what(dir.Path() + "/missing/dir/a.hex"), "File not found");
    EXPECT_EQ(what(dir.Path() + "/" + std::string(300, 'n')), "Invalid filename");

    // Another program holds it for writing.
    const auto locked = dir.Write("locked.hex", ":00000001FF\r\n");
    base::UniqueFd writer(::open(locked.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_EQ(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(what(locked), "I/O error 32");
    ::flock(writer.Get(), LOCK_UN);
    EXPECT_EQ(what(locked), "no error");
}

// Only a regular file is read; anything else is never opened (a FIFO would
// block the open, /dev/zero would never end) and reads as no line at all.
TEST_F(HexFileTest, AnythingButARegularFileHoldsNothing) {
    const auto fifo = dir.Path() + "/fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.Path(), std::string("/dev/zero")}) {
        engine::HexFile file(path);
        EXPECT_FALSE(file.IsRegular()) << path;
        EXPECT_TRUE(file.AtEnd()) << path;
        EXPECT_FALSE(file.ReadRest().regular) << path;
    }
    engine::HexFile regular(dir.Write("a.hex", ":00000001FF\r\n"));
    EXPECT_TRUE(regular.IsRegular());
}

// The digest tells two passes over different versions of a file apart, even
// when the size and the line count stay the same.
TEST_F(HexFileTest, DigestsOfTwoPassesDifferWhenTheFileChanged) {
    const std::string text =
        ":0400000001020304F2\n:00000001FF\n\x1A"
        "after";
    const auto path = dir.Write("a.hex", text);
    auto digest = [&] { return engine::HexFile(path).ReadRest(); };
    const engine::PassDigest first = digest();
    EXPECT_EQ(first.lines, 2u);
    EXPECT_EQ(first.bytes, text.size());
    EXPECT_EQ(first.sizeAtOpen, static_cast<off_t>(text.size()));
    EXPECT_EQ(first.sizeAtEnd, first.sizeAtOpen);
    EXPECT_EQ(digest(), first);

    // A pass that stopped early still reads the rest for its digest.
    engine::HexFile partial(path);
    std::string line;
    ASSERT_TRUE(partial.Next(line));
    EXPECT_EQ(partial.ReadRest(), first);

    std::string sameSize = text;
    sameSize[5] = '9';  // one digit, inside the text
    dir.Write("a.hex", sameSize);
    EXPECT_NE(digest(), first);
    std::string afterEnd = text;
    afterEnd.back() = 'X';  // past the Ctrl-Z: never read as text, still a change
    dir.Write("a.hex", afterEnd);
    EXPECT_NE(digest(), first);
    dir.Write("a.hex", text);  // the same bytes again, in the same file
    EXPECT_EQ(digest(), first);
}

TEST_F(HexFileTest, APassLetsOthersReadButNotLockForWriting) {
    const auto path = dir.Write("shared.hex", ":00000001FF\r\n");
    engine::HexFile pass(path);
    base::UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader);
    EXPECT_EQ(::flock(reader.Get(), LOCK_SH | LOCK_NB), 0);
    base::UniqueFd writer(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer);
    EXPECT_NE(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
}  // namespace tervolt
