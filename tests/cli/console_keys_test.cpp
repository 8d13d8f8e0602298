// SPDX-License-Identifier: GPL-2.0-or-later
// The one key handler both consoles use: what each key sequence does, a
// file's name typed after Ctrl-T s and the file sent line by line, and the
// time stamps turned on and off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console/console_keys.h"
#include "tests/cli/child_process.h"

namespace tervolt::cli {
namespace {

// The console as its keys see it: each call written down in order.
struct RecordingConsole : ConsoleActions {
    std::vector<std::string> calls;
    // What Ctrl-T f is answered with. The cases below leave it at Go, so Take is expected to go on
    // after the write.
    KeyStep writeAgain = KeyStep::Go;

    // The prefix keeps keystrokes ("typed:") apart from the lines of a sent file ("raw:"), so a
    // test can tell which way the same bytes came.
    void Send(std::string_view bytes, bool typed) override {
        calls.push_back((typed ? "typed:" : "raw:") + std::string(bytes));
    }
    KeyStep WriteAgain() override {
        calls.push_back("write again");
        return writeAgain;
    }
    // An empty list means that a reset has no serial port to work on; the tests see only that the
    // ports were asked for.
    std::vector<serial::SerialPort*> ResetPorts() override {
        calls.push_back("reset");
        return {};
    }
    void SetTimestamps(bool on) override { calls.push_back(on ? "stamps on" : "stamps off"); }
    // Returns at once instead of waiting, so the pauses between a file's lines cost the test no
    // time but still show in the order of calls.
    bool ShowFor(std::chrono::milliseconds) override {
        calls.push_back("pause");
        return true;
    }
    void Tell(const std::string& text) override { calls.push_back("tell:" + text); }
    // Cut to 20 characters, so that a test pins only how a long text begins.
    void Say(const std::string& line) override { calls.push_back("say:" + line.substr(0, 20)); }
    void Prompt(const std::string& text) override { calls.push_back("prompt:" + text); }
};

TEST(ConsoleKeys, EachKeyDoesWhatTheHelpSays) {
    struct Case {
        const char* name;
        std::string typed;
        bool terminal;
        KeyStep step;
        std::vector<std::string> calls;
    };
    // "\x14" and "f" stand as two literals because a hex escape takes in every hex digit that
    // follows: "\x14f" would be one escape, not two characters.
    const Case cases[] = {
        {"letters go as typed", "ab", true, KeyStep::Go, {"typed:a", "typed:b"}},
        {"Enter sends the line end", "\r", true, KeyStep::Go, {"typed:\r\n"}},
        {"Ctrl-T twice sends one", "\x14\x14", true, KeyStep::Go, {"typed:\x14"}},
        {"Ctrl-T q ends, the rest unread", "\x14qz", true, KeyStep::End, {}},
        {"Ctrl-C ends", "\x03", true, KeyStep::End, {}},
        {"Ctrl-T f writes again",
         "\x14"
         "f",
         true,
         KeyStep::Go,
         {"write again"}},
        {"Ctrl-T r resets", "\x14r", true, KeyStep::Go, {"tell:reset: no pulse", "reset"}},
        {"Ctrl-T t twice: on, then off",
         "\x14t\x14T",
         true,
         KeyStep::Go,
         {"stamps on", "tell:time stamps on", "stamps off", "tell:time stamps off"}},
        {"Ctrl-T h shows the keys", "\x14h", true, KeyStep::Go, {"say:--- console keys: Ct"}},
        {"an unknown key after Ctrl-T does nothing", "\x14zx", true, KeyStep::Go, {"typed:x"}},
        {"a file's name typed, Backspace taken back, Escape gives up",
         "\x14sab\x7f\x1bq",
         true,
         KeyStep::Go,
         {"prompt:", "prompt:a", "prompt:ab", "prompt:a", "tell:no file sent", "typed:q"}},
        {"an empty name sends nothing",
         "\x14s\r",
         true,
         KeyStep::Go,
         {"prompt:", "tell:no file sent"}},
        {"without a terminal every byte goes as it came",
         "\x14q\x03",
         false,
         KeyStep::Go,
         {"typed:\x14q\x03"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConsole console;
        MonitorChoices choices;
        // CrLf is what turns the typed "\r" into "\r\n" in the Enter case, and Mode::None is what
        // the "no pulse" text of the reset case reports.
        choices.eol = MonitorEol::CrLf;
        engine::ResetSequence none;
        none.mode = engine::ResetSequence::Mode::None;
        ConsoleKeys keys(console, choices, none, c.terminal);
        // The whole sequence goes in as one call, so the state after Ctrl-T and a half-typed file
        // name are carried from byte to byte within it.
        EXPECT_EQ(keys.Take(c.typed), c.step);
        EXPECT_EQ(console.calls, c.calls);
    }
}

TEST(ConsoleKeys, SendsAFileAsItIsALineAtATime) {
    test::TempDir dir;
    // Three different line ends: CR LF, a bare LF, and none on the last line, which also begins
    // with a control byte. All must come out unchanged.
    const std::string path = dir.Write("lines.txt", "one\r\ntwo\n\x01three");
    RecordingConsole console;
    const MonitorChoices choices;
    ConsoleKeys keys(console, choices, engine::DefaultResetAfter(), true);
    EXPECT_EQ(keys.Take("\x14s" + path + "\r"), KeyStep::Go);
    ASSERT_GE(console.calls.size(), 8u);
    // Typing the name gives a varying number of prompts, as the directory's path has no fixed
    // length, so only the last seven calls are compared: three lines with a pause after each, then
    // the closing message. The size check above keeps end() - 7 within the vector.
    const std::vector<std::string> sent(console.calls.end() - 7, console.calls.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"raw:one\r\n", "pause", "raw:two\n", "pause",
                                              "raw:\x01three", "pause",
                                              "tell:sent " + path + ": 3 lines"}));

    console.calls.clear();
    keys.Take("\x14s" + dir.File("missing.txt") + "\n");
    // 24 characters are the "say:" prefix and the 20 that Say keeps. A line feed ends the name
    // here just as the carriage return did above.
    EXPECT_EQ(console.calls.back().substr(0, 24), "say:tervolt-cli: cannot ");
}

}  // namespace
}  // namespace tervolt::cli
