// SPDX-License-Identifier: GPL-2.0-or-later
// The console's display text: each display fed in chunks, since a line or a
// hex row split between two reads must come out as if read at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "monitor/monitor.h"

namespace tervolt::monitor {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A fixed instant, and its stamp as this machine's time zone shows it.
const Formatter::Clock::time_point kAt =
    Formatter::Clock::from_time_t(1700000000) + std::chrono::milliseconds(42);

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
        // A terminal may take 0x9B, or U+009B, as ESC [.
        {.name = "C1 controls escaped, as bytes and as UTF-8",
         .options = {},
         .chunks = {"\x9b"
                    "2J\x85",
                    "\xc2\x9b"
                    "31m\xc2\x85",
                    "\xc2\xa0"},
         .shown = "\\x9B2J\\x85\\xC2\\x9B31m\\xC2\\x85\xc2\xa0"},
        {.name = "characters split between chunks pass whole",
         .options = {},
         .chunks = {"\xe2", "\x82", "\xac \xf0\x9f", "\x98\x80", "\xc3", "\xa9"},
         .shown = "\xe2\x82\xac \xf0\x9f\x98\x80\xc3\xa9"},
        {.name = "what is no UTF-8 escaped byte by byte",
         .options = {},
         .chunks = {"\xff\xfe", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                    "\xe2\x82"
                    "A",
                    "\xe0\x80", "\xe2"},
         .shown = "\\xFF\\xFE\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"
                  "\\xE2\\x82A\\xE0\\x80\\xE2"},
        {.name = "raw passes C1 and broken UTF-8 too",
         .options = {.display = Display::Raw},
         .chunks = {"\x9b\xc2\x85\xe2"},
         .shown = "\x9b\xc2\x85\xe2"},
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
        {.name = "hex text column: DEL and bytes above it as dots",
         .options = {.display = Display::Hex},
         .chunks = {std::string("~\x7f\x80\xff\x1f ", 6)},
         .shown = "00000000  7E 7F 80 FF 1F 20                                 |~.... |\n"},
        {.name = "hex with a stamp at each row",
         .options = {.display = Display::Hex, .timestamps = true},
         .chunks = {"hi"},
         .shown = stamp + "00000000  68 69                                             |hi|\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Formatter formatter(c.options);
        std::string shown;
        for (const auto& chunk : c.chunks) shown += formatter.Feed(Bytes(chunk), kAt);
        shown += formatter.Flush();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(formatter.Flush(), "");
    }
}

// What the formatter holds back (a hex row not yet full, a character not
// yet whole) is shown once the line has been quiet kHeldQuiet, or once its
// first byte has waited kHeldLongest while bytes trickle in; the next bytes
// start a row of their own at their own offset.
TEST(MonitorFormatter, HeldBytesAreShownOnceDue) {
    using std::chrono::milliseconds;
    const auto at = [](int ms) { return kAt + milliseconds(ms); };
    {
        SCOPED_TRACE("a short reply in hex");
        Formatter hex({.display = Display::Hex});
        EXPECT_EQ(hex.Feed(Bytes("\x06\x15"), at(0)), "");
        EXPECT_EQ(hex.Due(at(kHeldQuiet.count() - 1)), "");
        EXPECT_EQ(hex.Due(at(kHeldQuiet.count())),
                  "00000000  06 15                                             |..|\n");
        EXPECT_EQ(hex.Due(at(500)), "");
        EXPECT_EQ(hex.Feed(Bytes("ok"), at(600)), "");
        EXPECT_EQ(hex.Flush(),
                  "00000002  6F 6B                                             |ok|\n");
    }
    {
        SCOPED_TRACE("a trickle that is never quiet");
        Formatter hex({.display = Display::Hex});
        // A byte every 10 ms: the first tick at or past kHeldLongest shows
        // the nine bytes held by then.
        std::string shown;
        int ms = 0;
        for (; ms <= 200; ms += 10) {
            shown += hex.Feed(Bytes("x"), at(ms));
            shown += hex.Due(at(ms));
            if (!shown.empty())
                break;
        }
        EXPECT_EQ(ms, 80);
        EXPECT_EQ(shown,
                  "00000000  78 78 78 78 78 78 78 78  78                       |xxxxxxxxx|\n");
    }
    {
        SCOPED_TRACE("a character cut short by a quiet line");
        Formatter text;
        EXPECT_EQ(text.Feed(Bytes("a\xe2\x82"), at(0)), "a");
        EXPECT_EQ(text.Due(at(kHeldQuiet.count() - 1)), "");
        EXPECT_EQ(text.Due(at(kHeldQuiet.count())), "\\xE2\\x82");
        EXPECT_EQ(text.Feed(Bytes("\xac"), at(100)), "\\xAC");
    }
    {
        SCOPED_TRACE("a clock set back holds nothing for ever");
        Formatter hex({.display = Display::Hex});
        EXPECT_EQ(hex.Feed(Bytes("z"), at(0)), "");
        EXPECT_NE(hex.Due(at(-3600 * 1000)), "");
    }
}

// The stamp is the local time, hours, minutes, seconds and milliseconds in
// that order: 1700000000 s is 22:13:20 in UTC.
TEST(MonitorFormatter, TimeStampReadsHoursMinutesSeconds) {
    const char* const zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string stamp = TimeStamp(kAt);
    if (zone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(stamp, "22:13:20.042 ");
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
        auto first = OpenLogFile(path);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ((*first)->Write("old\n"), std::nullopt);
    }
    auto log = OpenLogFile(path);
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ((*log)->Write("new line\npart"), std::nullopt);
    std::FILE* reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, reader);
    std::fclose(reader);
    // Read while the log is open: the whole lines are there already.
    EXPECT_EQ(std::string(buffer, n).substr(0, 13), "old\nnew line\n");
    EXPECT_EQ(OpenLogFile(::testing::TempDir() + "/no/such/dir/x.log").error().reason,
              AppendErrorText(ENOENT));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tervolt::monitor
