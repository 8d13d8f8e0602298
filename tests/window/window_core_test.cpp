// SPDX-License-Identifier: GPL-2.0-or-later
// The window's behaviour against a view with no toolkit: the start, every
// key and command, the boxes, the enabling rules and the close paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/window/test_view.h"

namespace tervolt {
namespace {

using test::Window;
using test::Workspace;
using window::CloseAnswer;
using window::Key;

const char kNoFileBox[] = "No hex file specified or \n\rfile does not exist !";
const char kPathTooLongBox[] = "Path of the hex file is \n\rtoo long for the system !";

bool Has(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// The Setup section's keys as written, in order.
std::vector<std::string> SetupKeys(const std::string& ini) {
    std::vector<std::string> keys;
    std::string line;
    for (char c : ini + "\n") {
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (!line.empty() && line.front() != '[')
            keys.push_back(line);
        line.clear();
    }
    return keys;
}

TEST(WindowStart, FirstStartInAnEmptyDirectory) {
    Workspace workspace;
    Window w;
    const std::vector<std::string> expected = {
        "title:Tervolt 1.07",
        "disable:FileName",
        "disable:Info",
        "items:port COM1 COM2 COM3 COM4 COM5 COM6",
        "items:speed 2400 4800 9600 19200 38400 56000",
        "file:",
        "tooltips:6",
        "choice:port:0",
        "choice:speed:3",
        "eeprom:off",
    };
    EXPECT_EQ(w.view.log, expected);
    EXPECT_FALSE(w.core.FileValid());
    EXPECT_FALSE(w.core.CancelRequested());

    w.core.OnWriteClicked();
    EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{kNoFileBox});
    EXPECT_EQ(w.core.OnCloseRequest(), CloseAnswer::Close);
    const std::string dir = workspace.Path().string();
    EXPECT_EQ(SetupKeys(workspace.Read("tervolt.ini")),
              (std::vector<std::string>{"File=" + (std::filesystem::path(dir) / "").string(),
                                        "Port=COM1", "Speed=19200", "Eeprom=0"}));
}

// What a settings file makes of the window, and what a close writes back.
TEST(WindowStart, SettingsChooseTheListsAndTheBox) {
    struct Case {
        const char* lines;
        int port;
        int speed;
        bool ticked;
        const char* written;  // the last three keys
    };
    const Case cases[] = {
        {.lines = "Port=COM3\nSpeed=56000\nEeprom=0\n", .port = 2, .speed = 5, .ticked = false,
         .written = "Port=COM3|Speed=56000|Eeprom=0"},
        {.lines = "Port=com2\nSpeed=115200\n", .port = 0, .speed = 3, .ticked = false,
         .written = "Port=COM1|Speed=19200|Eeprom=0"},
        {.lines = "Port=COM7\nEeprom=1\n", .port = 0, .speed = 3, .ticked = true,
         .written = "Port=COM1|Speed=19200|Eeprom=1"},
        {.lines = "Eeprom=2\n", .port = 0, .speed = 3, .ticked = false,
         .written = "Port=COM1|Speed=19200|Eeprom=2"},
        {.lines = "Eeprom=-1x\n", .port = 0, .speed = 3, .ticked = true,
         .written = "Port=COM1|Speed=19200|Eeprom=1"},
        {.lines = "Eeprom=yes\n", .port = 0, .speed = 3, .ticked = false,
         .written = "Port=COM1|Speed=19200|Eeprom=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Workspace workspace;
        workspace.Write("tervolt.ini", std::string("[Setup]\nFile=gone.hex\n") + c.lines);
        Window w;
        EXPECT_TRUE(Has(w.view.log, "choice:port:" + std::to_string(c.port)));
        EXPECT_TRUE(Has(w.view.log, "choice:speed:" + std::to_string(c.speed)));
        EXPECT_TRUE(Has(w.view.log, c.ticked ? "eeprom:on" : "eeprom:off"));
        EXPECT_TRUE(Has(w.view.log, "file:gone.hex"));
        // Ticking the box at load is a click on it; choosing an item is not.
        EXPECT_EQ(w.core.CancelRequested(), c.ticked);
        EXPECT_EQ(w.core.EepromOn(), c.ticked);
        // A file that is not there is shown but refused.
        w.core.OnKeyDown(Key::F4);
        EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{kNoFileBox});
        ASSERT_EQ(w.core.OnCloseRequest(), CloseAnswer::Close);
        // Each key is replaced where it stands.
        const std::vector<std::string> keys = SetupKeys(workspace.Read("tervolt.ini"));
        EXPECT_EQ(keys.size(), 4u);
        std::string written = c.written;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t bar = written.find('|', at);
            EXPECT_TRUE(Has(keys, written.substr(at, bar == std::string::npos ? bar : bar - at)));
            at = bar == std::string::npos ? bar : bar + 1;
        }
    }
}

TEST(WindowStart, AnUnreadableSettingsFileIsToldOnceTheWindowIsFilled) {
    Workspace workspace;
    std::filesystem::create_directory(workspace.Path("tervolt.ini"));
    Window w;
    ASSERT_FALSE(w.view.log.empty());
    EXPECT_TRUE(w.view.log.back().starts_with("error:" + workspace.Path("tervolt.ini").string() +
                                              " cannot be read"))
        << w.view.log.back();
    EXPECT_TRUE(Has(w.view.log, "choice:speed:3"));
}

// Each key alone, and after Alt: while Alt is held no hot key acts.
TEST(WindowKeys, EachKeyAndTheAltRule) {
    struct Case {
        Key key;
        bool cancels;
        bool opensDialog;
        bool boxes;
        bool closes;
    };
    const Case cases[] = {
        {.key = Key::Escape, .cancels = true, .opensDialog = false, .boxes = false, .closes = false},
        {.key = Key::F2, .cancels = true, .opensDialog = true, .boxes = false, .closes = false},
        {.key = Key::F4, .cancels = false, .opensDialog = false, .boxes = true, .closes = false},
        {.key = Key::F10, .cancels = true, .opensDialog = false, .boxes = false, .closes = true},
        {.key = Key::Other, .cancels = false, .opensDialog = false, .boxes = false, .closes = false},
    };
    for (const Case& c : cases) {
        for (bool altHeld : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.key)) + (altHeld ? " after Alt" : ""));
            Workspace workspace;
            Window w;
            if (altHeld)
                w.core.OnKeyDown(Key::Alt);
            EXPECT_EQ(w.core.AltHeld(), altHeld);
            w.core.OnKeyDown(c.key);
            w.core.OnKeyUp(c.key);
            const bool acts = !altHeld;
            EXPECT_EQ(w.core.CancelRequested(), acts && c.cancels);
            EXPECT_EQ(Has(w.view.log, "dialog"), acts && c.opensDialog);
            EXPECT_EQ(!w.view.Boxes().empty(), acts && c.boxes);
            EXPECT_EQ(w.view.closed, acts && c.closes);
            EXPECT_EQ(std::filesystem::exists(workspace.Path("tervolt.ini")), acts && c.closes);
            // Alt released in the window: the keys act again.
            w.core.OnKeyUp(Key::Alt);
            EXPECT_FALSE(w.core.AltHeld());
            w.core.OnKeyDown(Key::Escape);
            EXPECT_TRUE(w.core.CancelRequested());
        }
    }
}

// Alt down and the window losing the key-up: the keys stay dead until Alt
// goes down and up again here.
TEST(WindowKeys, AltReleasedElsewhereKeepsTheKeysDead) {
    Workspace workspace;
    Window w;
    w.core.OnKeyDown(Key::Alt);
    w.core.OnKeyDown(Key::F2);
    w.core.OnKeyDown(Key::F10);
    w.core.OnKeyDown(Key::Escape);
    EXPECT_FALSE(w.core.CancelRequested());
    EXPECT_FALSE(Has(w.view.log, "dialog"));
    EXPECT_FALSE(w.view.closed);
    // A second Alt-down changes nothing; its key-up frees the keys.
    w.core.OnKeyDown(Key::Alt);
    w.core.OnKeyUp(Key::Alt);
    w.core.OnKeyDown(Key::F2);
    EXPECT_TRUE(Has(w.view.log, "dialog"));
}

TEST(WindowSearch, TheDialogAndWhatItsAnswerDoes) {
    Workspace workspace;
    workspace.Write("a.hex", ":00000001FF\n");
    const std::string chosen = workspace.Path("a.hex").string();
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool valid;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {.name = "cancelled", .answer = std::nullopt, .valid = false, .boxes = {}},
        {.name = "confirmed", .answer = chosen, .valid = true, .boxes = {}},
        {.name = "not taken over", .answer = std::string(), .valid = false,
         .boxes = {"File read error !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.view.onDialog = [&](const window::FileDialogRequest&) { return c.answer; };
        w.core.OnSearchClicked();
        ASSERT_TRUE(w.view.lastDialog);
        EXPECT_EQ(w.view.lastDialog->filterDescription, "Hex file (*.hex) ");
        EXPECT_EQ(w.view.lastDialog->filterPattern, " *.hex");
        // The workspace, known by the file it holds: under Wine the Windows
        // runtime's equivalent() finds no directory equal even to itself.
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::path(w.view.lastDialog->directory) / "a.hex"))
            << w.view.lastDialog->directory;
        // The cancel stays set whatever the dialog's answer.
        EXPECT_TRUE(w.core.CancelRequested());
        EXPECT_EQ(w.core.FileValid(), c.valid);
        EXPECT_EQ(w.view.Boxes(), c.boxes);
        if (!c.valid)
            continue;
        EXPECT_EQ(w.core.Choices().file, chosen);
        EXPECT_EQ(w.view.log.back(), "file:a.hex");
        // The next dialog opens at the file chosen.
        w.core.OnKeyDown(Key::F2);
        EXPECT_EQ(w.view.lastDialog->fileName, "a.hex");
    }
}

TEST(WindowChoices, EachChoiceCancelsAndIsSavedAtClose) {
    Workspace workspace;
    workspace.Write("b.hex", ":00000001FF\n");
    Window w;
    w.core.OnPortChosen(1);
    EXPECT_TRUE(w.core.CancelRequested());
    w.core.ForgetCancel();
    w.core.OnSpeedChosen(4);
    EXPECT_TRUE(w.core.CancelRequested());
    w.core.ForgetCancel();
    w.core.OnEepromClicked(true);
    EXPECT_TRUE(w.core.CancelRequested());
    EXPECT_TRUE(w.core.EepromOn());
    w.core.ForgetCancel();
    w.core.OnCancelClicked();
    EXPECT_TRUE(w.core.CancelRequested());
    w.core.ChooseFile("b.hex");
    EXPECT_TRUE(w.core.FileValid());
    ASSERT_EQ(w.core.OnCloseRequest(), CloseAnswer::Close);
    EXPECT_EQ(SetupKeys(workspace.Read("tervolt.ini")),
              (std::vector<std::string>{"File=" + workspace.Path("b.hex").string(), "Port=COM2",
                                        "Speed=38400", "Eeprom=1"}));
}

// A known file on a port that leads nowhere ends like a port that would not
// open: the progress at 0, then the box.
TEST(WindowWrite, APortThatLeadsNowhereIsRefusedAsAnOpen) {
    Workspace workspace;
    workspace.Write("c.hex", ":00000001FF\n");
    Window w;
    w.core.ChooseFile("c.hex");
    w.core.OnWriteClicked();
    EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{"Open port error !"});
    EXPECT_TRUE(Has(w.view.log, "progress:0"));
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::OpenFailed);
    EXPECT_FALSE(w.core.Busy());
}

// A path the system refuses as too long (a name past 255 characters, which
// no file system holds) says so, not that the file is missing; one
// character less is simply missing.
TEST(WindowWrite, APathTooLongForTheSystemIsToldSo) {
    Workspace workspace;
    workspace.Write("tervolt.ini", "[Setup]\nFile=" + std::string(256, 'n') + ".hex\n");
    Window w;
    w.core.OnKeyDown(Key::F4);
    w.core.ChooseFile(std::string(251, 'n') + ".hex");
    w.core.OnKeyDown(Key::F4);
    EXPECT_EQ(w.view.Boxes(), (std::vector<std::string>{kPathTooLongBox, kNoFileBox}));
}

// A refused save keeps the window, told in the error box; a close with the
// same choices then goes, and any changed choice is worth another try.
TEST(WindowClose, ARefusedSaveKeepsTheWindowOnce) {
    struct Case {
        const char* name;
        std::function<void(Window&)> change;
    };
    const Case cases[] = {
        {.name = "a speed chosen", .change = [](Window& w) { w.core.OnSpeedChosen(0); }},
        {.name = "a port chosen", .change = [](Window& w) { w.core.OnPortChosen(1); }},
        {.name = "EEPROM ticked", .change = [](Window& w) { w.core.OnEepromClicked(true); }},
        {.name = "a file chosen", .change = [](Window& w) { w.core.ChooseFile("other.hex"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        const std::string ini = workspace.Path("tervolt.ini").string();
        Window w;
        workspace.RefuseSaves();
        EXPECT_EQ(w.core.OnCloseRequest(), CloseAnswer::Stay);
        EXPECT_EQ(w.view.Prefixed("error:"),
                  std::vector<std::string>{"Unable to write to " + ini + "."});
        c.change(w);
        EXPECT_EQ(w.core.OnCloseRequest(), CloseAnswer::Stay);
        EXPECT_EQ(w.view.Prefixed("error:").size(), 2u);
        EXPECT_EQ(w.core.OnCloseRequest(), CloseAnswer::Close);
        EXPECT_EQ(w.view.Prefixed("error:").size(), 2u);
    }
}

// After a signal: one save, boxes and errors on stderr, the window asked to
// close with its modals closed.
TEST(WindowClose, EndBySignal) {
    Workspace workspace;
    Window w;
    workspace.RefuseSaves();
    testing::internal::CaptureStderr();
    w.core.EndBySignal();
    w.core.OnWriteClicked();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tervolt: Unable to write to "), std::string::npos) << said;
    EXPECT_NE(said.find("tervolt: No hex file specified or \nfile does not exist !"),
              std::string::npos)
        << said;
    EXPECT_TRUE(w.view.Prefixed("error:").empty());
    EXPECT_TRUE(w.view.Boxes().empty());
    EXPECT_TRUE(Has(w.view.log, "close modals"));
    EXPECT_TRUE(w.view.closed);
}

TEST(WindowTexts, BoxLinesAndTheErrorBoxRule) {
    EXPECT_EQ(window::BoxLines("a \n\rb\r\nc\rd\ne"), "a \nb\nc\nd\ne");
    EXPECT_EQ(window::BoxLines("\n\n\r"), "\n\n");
    struct Case {
        const char* what;
        const char* shown;
    };
    for (const Case& c : {Case{.what = "disk full", .shown = "disk full."},
                          Case{.what = "done !", .shown = "done !"},
                          Case{.what = "(x)", .shown = "(x)"},
                          Case{.what = "", .shown = ""}}) {
        EXPECT_EQ(window::ErrorMessage(std::make_exception_ptr(std::runtime_error(c.what))),
                  c.shown);
    }
}

}  // namespace
}  // namespace tervolt
