// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "cli/display/run_display.h"
#include "engine/download.h"

namespace tervolt::cli {
namespace {

TEST(RunDisplay, BoxLineBreaksBecomeOneLineBreakEach) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {.in = "No hex file specified or \n\rfile does not exist !",
         .out = "No hex file specified or\nfile does not exist !"},
        {.in = "Timeout of communication, \r\nplease check port and ready of PIC for download !",
         .out = "Timeout of communication,\nplease check port and ready of PIC for download !"},
        {.in = "a\n\r\n\rb", .out = "a\n\nb"},
        {.in = "a\r\rb", .out = "a\n\nb"},
        {.in = "a\nb\rc", .out = "a\nb\nc"},
        {.in = "Writing error !", .out = "Writing error !"},
        {.in = "", .out = ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormaliseLineBreaks(c.in), c.out) << c.in;
}

// The run's calls for a small file, as the engine makes them.
void PlayWriting(RunDisplay& display, int lines) {
    display.Progress(0);
    display.Info("Reset");
    display.Wait(engine::kResetPulse);
    display.Info("Searching for bootloader.");
    display.Info("Writing, please wait !");
    for (int line = 1; line <= lines; ++line) {
        display.Progress(line * 100 / lines);
        display.Pump();
        display.RecordWritten(21);  // 16 data bytes
    }
    display.Progress(100);
    display.Beep();
    display.Info("All OK !");
}

TEST(RunDisplay, NotATerminalGetsPlainLinesOnly) {
    std::ostringstream out;
    {
        RunDisplay display(out, out, {}, false, nullptr);
        PlayWriting(display, 40);
        display.ShowBox("Timeout of communication, \r\nplease check port !");
    }
    const std::string text = out.str();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "control character " << int(c);
    }
    EXPECT_NE(text.find("Reset\nSearching for bootloader.\nWriting, please wait !\n"),
              std::string::npos);
    EXPECT_NE(text.find("Progress: 100%  40 records  640 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("\nAll OK !\n"), std::string::npos);
    EXPECT_NE(text.find("Timeout of communication,\nplease check port !\n"), std::string::npos);
    // Periodic, not one line per record: about one per tenth of the way.
    std::size_t progressLines = 0;
    for (std::size_t at = text.find("Progress:"); at != std::string::npos;
         at = text.find("Progress:", at + 1))
        ++progressLines;
    EXPECT_GE(progressLines, 5u);
    EXPECT_LE(progressLines, 12u);
}

TEST(RunDisplay, TerminalRedrawsOneBarLineInPlace) {
    std::ostringstream out;
    {
        RunDisplay display(out, out, {.terminal = true}, false, nullptr);
        PlayWriting(display, 4);
    }
    const std::string text = out.str();
    const auto writing = text.find("Writing, please wait !\n");
    const auto ok = text.find("All OK !\n");
    ASSERT_NE(writing, std::string::npos);
    ASSERT_NE(ok, std::string::npos);
    // Between the two texts: bar drawings, each starting with CR, no line
    // break until the bar's line ends just before "All OK !".
    const std::string bars = text.substr(writing + 23, ok - writing - 23);
    EXPECT_EQ(bars.find('\n'), bars.size() - 1) << bars;
    EXPECT_EQ(bars.front(), '\r');
    EXPECT_NE(bars.find(" 25%  0 records  0 bytes"), std::string::npos) << bars;
    EXPECT_NE(bars.find("[##############################] 100%  4 records  64 bytes"),
              std::string::npos)
        << bars;
    EXPECT_NE(bars.find('\a'), std::string::npos);  // the beep
    EXPECT_EQ(text.find('\r'), writing + 23);       // no bar before the writing
}

// Every drawing of the bar stays within one line of the terminal, however
// narrow, so a redraw never scrolls.
TEST(RunDisplay, BarFitsTheTerminalWidth) {
    for (std::size_t columns : {80u, 40u, 20u, 2u}) {
        std::ostringstream out;
        {
            RunDisplay display(out, out, {.terminal = true, .columns = columns}, false, nullptr);
            PlayWriting(display, 40);
        }
        // Each redraw: from a CR to the next CR or line break. The texts
        // between them are plain lines, which a terminal may wrap.
        const std::string text = out.str();
        std::size_t longest = 0;
        for (auto cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr + 1)) {
            const auto end = std::min(text.find_first_of("\r\n", cr + 1), text.size());
            std::string part = text.substr(cr + 1, end - cr - 1);
            std::erase(part, '\a');
            longest = std::max(longest, part.size());
        }
        EXPECT_GT(longest, 0u) << columns;
        EXPECT_LT(longest, columns) << columns << "\n" << text;
        if (columns >= 12) {
            EXPECT_NE(text.find("100%"), std::string::npos) << columns << "\n" << text;
        }
    }
}

TEST(RunDisplay, InterruptBecomesCancelAtTheNextPump) {
    std::ostringstream out;
    bool interrupted = false;
    RunDisplay display(out, out, {}, true, [&] { return interrupted; });
    display.Pump();
    EXPECT_FALSE(display.CancelRequested());
    interrupted = true;
    EXPECT_FALSE(display.CancelRequested());  // nothing happens between pumps
    display.Pump();
    EXPECT_TRUE(display.CancelRequested());
    // The run forgets the cancel when its search begins; a Ctrl-C given
    // before is not lost, it cancels again at the next pump.
    display.ForgetCancel();
    EXPECT_FALSE(display.CancelRequested());
    display.Wait(engine::kResetPulse);
    EXPECT_TRUE(display.CancelRequested());
    EXPECT_TRUE(display.EepromOn());
}

TEST(RunDisplay, TimerWaitTakesAQuarterSecondAndPumps) {
    std::ostringstream out;
    int asked = 0;
    RunDisplay display(out, out, {}, false, [&] { return ++asked, false; });
    const auto start = std::chrono::steady_clock::now();
    display.Wait(engine::kResetPulse);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_GT(asked, 5);
}

}  // namespace
}  // namespace tervolt::cli
