// SPDX-License-Identifier: GPL-2.0-or-later
// The console's display text: each display fed in chunks, since a line or a
// hex row split between two reads must come out as if read at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitor/monitor.h"

namespace tervolt::monitor {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A fixed instant, and its stamp as this machine's time zone shows it.
const Formatter::Clock::time_point kAt = Formatter::Clock::from_time_t(1700000000) +
                                          std::chrono::milliseconds(42);

TEST(MonitorFormatter, DisplaysFedInChunks) {
    const std::string stamp = TimeStamp(kAt);
    ASSERT_EQ(stamp.size(), 13u);
    ASSERT_EQ(stamp.substr(8), ".042 ");
    struct Case {
        const char* name;
        FormatOptions options;
        std::vector<std::string> chunks;
        std::string shown;  // after Flush
    } cases[] = {
        {.name = "line controls pass, others escaped",
         .options = {},
         .chunks = {"a\tb\bc\r\n", std::string("\x1b[2J\x00\x7f", 6), "\xc3\xa9"},
         .shown = "a\tb\bc\r\n\\x1B[2J\\x00\\x7F\xc3\xa9"},
        {.name = "raw passes everything",
         .options = {.display = Display::Raw},
         .chunks = {std::string("\x1b[2J\x00", 5)},
         .shown = std::string("\x1b[2J\x00", 5)},
        {.name = "a stamp at each line start, also across chunks",
         .options = {.timestamps = true},
         .chunks = {"one\ntw", "o\n", "", "three"},
         .shown = stamp + "one\n" + stamp + "two\n" + stamp + "three"},
        {.name = "hex rows of 16 across chunks, the last one padded",
         .options = {.display = Display::Hex},
         .chunks = {"0123456789", "ABCDEF\n", "x"},
         .shown = "00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  |0123456789ABCDEF|\n"
                  "00000010  0A 78                                             |.x|\n"},
        {.name = "hex with a stamp at each row",
         .options = {.display = Display::Hex, .timestamps = true},
         .chunks = {"hi"},
         .shown = stamp +
                  "00000000  68 69                                             |hi|\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Formatter formatter(c.options);
        std::string shown;
        for (const auto& chunk : c.chunks)
            shown += formatter.Feed(Bytes(chunk), kAt);
        shown += formatter.Flush();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(formatter.Flush(), "");
    }
}

// Two boards on one screen: whole lines only, each led by its board.
TEST(MonitorLineJoiner, HandsOutWholeLinesOnly) {
    LineJoiner a("COM1: "), b("COM2: ");
    std::string screen;
    screen += a.Feed("hel");
    screen += b.Feed("one\ntw");
    screen += a.Feed("lo\nwor");
    screen += b.Feed("o\n");
    screen += a.Flush();
    screen += b.Flush();
    EXPECT_EQ(screen, "COM2: one\nCOM1: hello\nCOM2: two\nCOM1: wor\n");
}

TEST(MonitorLogFile, AppendsAndHasEveryWholeLineAtOnce) {
    const std::string path = ::testing::TempDir() + "/monitor_log_test.log";
    std::remove(path.c_str());
    {
        LogFile first;
        ASSERT_TRUE(first.Open(path));
        EXPECT_TRUE(first.Write("old\n"));
    }
    LogFile log;
    ASSERT_TRUE(log.Open(path));
    EXPECT_TRUE(log.Write("new line\npart"));
    std::FILE* reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, reader);
    std::fclose(reader);
    // Read while the log is open: the whole lines are there already.
    EXPECT_EQ(std::string(buffer, n).substr(0, 13), "old\nnew line\n");
    EXPECT_FALSE(LogFile().Open(::testing::TempDir() + "/no/such/dir/x.log"));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tervolt::monitor
