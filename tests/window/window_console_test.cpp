// SPDX-License-Identifier: GPL-2.0-or-later
// The window's console against the virtual target on a pseudo-terminal: the
// Terminal command, the console after "All OK !" with the program's banner,
// the port handed to a download and taken back, the pane's commands, a
// device that goes away and a console that cannot open.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/test_view.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using test::Window;
using test::Workspace;
using window::Key;

const char kBanner[] = "blinky 1.0 ready\r\n";

std::string HexFile() {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(i));
        text += sim::HexRecord(static_cast<std::uint16_t>(i * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

sim::TargetBehaviour Program(bool echo = false) {
    sim::TargetBehaviour behaviour;
    behaviour.program = sim::ProgramBehaviour{.banner = kBanner, .echo = echo};
    return behaviour;
}

// A workspace whose COM1 is the target, a HEX file chosen, and `setup`
// added to the Setup section.
struct Rig {
    Workspace workspace;
    sim::VirtualTarget target;
    Window window;

    Rig(sim::TargetBehaviour behaviour, const std::string& setup)
        : target(behaviour), window(Start(*this, setup)) {}
    static window::WindowCore::Options Start(Rig& rig, const std::string& setup) {
        rig.workspace.Write("tervolt.ini",
                            "[Ports]\nCOM1=" + rig.target.DevicePath() +
                                "\n[Setup]\nFile=" + rig.workspace.Path("p.hex").string() +
                                "\nPort=COM1\nSpeed=19200\n" + setup);
        rig.workspace.Write("p.hex", HexFile());
        return {};
    }
};

// F6 opens the console on the chosen port, at Monitor= when that is a
// speed and at the download's speed otherwise; closing the pane closes the
// port.
TEST(WindowConsole, TerminalOpensOnTheChosenPortAndSpeed) {
    struct Case {
        const char* monitor;
        const char* title;
    };
    const Case cases[] = {
        {.monitor = "", .title = "COM1 19200 Bd"},
        {.monitor = "Monitor=115200\n", .title = "COM1 115200 Bd"},
        {.monitor = "Monitor=fast\n", .title = "COM1 19200 Bd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitor);
        Rig rig({}, c.monitor);
        Window& w = rig.window;
        w.core.OnKeyDown(Key::F6);
        EXPECT_EQ(w.view.Prefixed("console:"), std::vector<std::string>{c.title});
        EXPECT_TRUE(w.core.Port().IsOpen());
        EXPECT_TRUE(w.core.Console().Reading());
        EXPECT_TRUE(w.view.Boxes().empty());
        // Bytes from the line are shown.
        rig.target.SendRaw(Bytes("hello\r\n"));
        EXPECT_TRUE(w.view.TickUntil("hello\r\n"));

        w.core.OnConsoleClosed();
        EXPECT_FALSE(w.core.Port().IsOpen());
        EXPECT_FALSE(w.view.consoleTimerOn);
        EXPECT_EQ(w.view.log.back(), "console closed");
    }
}

// A typed speed counts without the blanks around it, for the console's
// speed and in the settings file, whichever view it was typed in; blanks
// alone are the download's speed, written as no Monitor= line.
TEST(WindowConsole, TypedSpeedWithoutItsBlanks) {
    struct Case {
        const char* typed;
        const char* title;
        const char* saved;
    };
    const Case cases[] = {
        {.typed = " 57600 ", .title = "COM1 57600 Bd", .saved = "Monitor=57600\n"},
        {.typed = "\t38400\t", .title = "COM1 38400 Bd", .saved = "Monitor=38400\n"},
        {.typed = "   ", .title = "COM1 19200 Bd", .saved = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Rig rig({}, "");
        Window& w = rig.window;
        w.core.OnConsoleChoices({.speed = c.typed});
        w.core.OnKeyDown(Key::F6);
        EXPECT_EQ(w.view.Prefixed("console:"), std::vector<std::string>{c.title});
        EXPECT_EQ(w.core.OnCloseRequest(), window::CloseAnswer::Close);
        const std::string saved = rig.workspace.Read("tervolt.ini");
        if (*c.saved)
            EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
        else
            EXPECT_EQ(saved.find("Monitor="), std::string::npos) << saved;
    }
}

// The choice on: after "All OK !" the console reads the download's own port
// and shows the program's banner from its first byte; typed lines reach the
// program. The choice off: the download ends as it always did.
TEST(WindowConsole, AfterAllOkWhenChosen) {
    {
        Rig rig(Program(true), "TerminalAfterWriting=1\n");
        Window& w = rig.window;
        ASSERT_TRUE(w.view.consoleChoices);
        EXPECT_TRUE(w.view.consoleChoices->afterWriting);
        w.core.OnKeyDown(Key::F4);
        EXPECT_EQ(w.view.info, "All OK !");
        EXPECT_EQ(w.view.Prefixed("console:"), std::vector<std::string>{"COM1 19200 Bd"});
        ASSERT_TRUE(w.view.TickUntil(kBanner));
        EXPECT_EQ(w.view.consoleText, kBanner);  // whole, nothing before it

        w.view.consoleLine = "led on";
        w.core.OnConsoleSend();
        EXPECT_TRUE(w.view.TickUntil("led on\r"));
        EXPECT_EQ(rig.target.ProgramInput(), "led on\r");
    }
    {
        Rig rig(Program(), "");
        Window& w = rig.window;
        w.core.OnKeyDown(Key::F4);
        EXPECT_EQ(w.view.info, "All OK !");
        EXPECT_TRUE(w.view.Prefixed("console:").empty());
        EXPECT_FALSE(w.core.Port().IsOpen());
    }
}

// F4 with the console open: the console stops reading while the download
// has the port, and reads it again after, with the new program's banner.
TEST(WindowConsole, GivesThePortToADownloadAndTakesItBack) {
    Rig rig(Program(), "");
    Window& w = rig.window;
    w.core.OnKeyDown(Key::F6);
    ASSERT_TRUE(w.core.Console().Reading());
    bool readDuringDownload = false;
    w.view.onPump = [&](int) { readDuringDownload |= w.core.Console().Reading(); };
    w.core.OnKeyDown(Key::F4);
    w.view.onPump = nullptr;
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_FALSE(readDuringDownload);
    EXPECT_TRUE(w.core.Console().Reading());
    EXPECT_TRUE(w.view.TickUntil(kBanner));

    // And again: the port the console holds goes to the next download.
    w.core.OnKeyDown(Key::F4);
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_TRUE(w.view.TickUntil(std::string(kBanner) + kBanner));

    // A failed download does not leave the console without its port.
    w.view.onPump = [&](int) { w.core.OnCancelClicked(); };
    w.core.OnKeyDown(Key::F4);
    w.view.onPump = nullptr;
    EXPECT_NE(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_TRUE(w.core.Console().Reading());
    EXPECT_TRUE(w.core.Port().IsOpen());
}

// Clear, Save as, the hex view and the choices kept at close.
TEST(WindowConsole, PaneCommandsAndChoicesKept) {
    Rig rig({}, "");
    Window& w = rig.window;
    w.core.OnTerminalClicked();
    rig.target.SendRaw(Bytes("AB\r\n"));
    ASSERT_TRUE(w.view.TickUntil("AB\r\n"));

    w.view.savePath = rig.workspace.Path("saved.txt").string();
    w.core.OnConsoleSaveAs();
    EXPECT_EQ(rig.workspace.Read("saved.txt"), "AB\r\n");

    w.core.OnConsoleClear();
    EXPECT_EQ(w.view.consoleText, "");
    EXPECT_EQ(w.core.Console().Text(), "");

    // Typed with spaces around it, as an edit box lets in: kept without them.
    w.core.OnConsoleChoices({.speed = " 57600\t", .afterWriting = true, .hex = true});
    rig.target.SendRaw(Bytes(std::string(16, 'Z')));
    EXPECT_TRUE(w.view.TickUntil("|" + std::string(16, 'Z') + "|\n"));
    EXPECT_NE(w.view.consoleText.find("5A 5A"), std::string::npos);

    EXPECT_EQ(w.core.OnCloseRequest(), window::CloseAnswer::Close);
    EXPECT_FALSE(w.core.Port().IsOpen());
    EXPECT_NE(rig.workspace.Read("tervolt.ini").find("Monitor=57600\nTerminalAfterWriting=1\n"),
              std::string::npos);
}

// F6 pressed while a download writes: the console opens once the download
// has returned "All OK !", on the port it kept, so the banner is whole.
TEST(WindowConsole, F6DuringADownloadOpensAfterAllOk) {
    Rig rig(Program(), "");
    Window& w = rig.window;
    bool pressed = false;
    w.view.onPump = [&](int) {
        if (pressed || w.view.info != "Writing, please wait !")
            return;
        pressed = true;
        w.core.OnKeyDown(Key::F6);
        EXPECT_FALSE(w.core.Console().Reading());
    };
    w.core.OnKeyDown(Key::F4);
    w.view.onPump = nullptr;
    ASSERT_TRUE(pressed);
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_EQ(w.view.Prefixed("console:"), std::vector<std::string>{"COM1 19200 Bd"});
    ASSERT_TRUE(w.view.TickUntil(kBanner));
    EXPECT_EQ(w.view.consoleText, kBanner);
    EXPECT_TRUE(w.view.Boxes().empty());
}

// The hex view's row not yet full, and what came since the last tick, are
// shown before a download takes the port (and drops what waits in it).
TEST(WindowConsole, APartialHexRowIsShownBeforeF4TakesThePort) {
    Rig rig(Program(), "");
    Window& w = rig.window;
    w.core.OnKeyDown(Key::F6);
    w.core.OnConsoleChoices({.speed = "", .hex = true});
    rig.target.SendRaw(Bytes("hello"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string atFirstPump;
    w.view.onPump = [&](int pumps) {
        if (pumps == 1)
            atFirstPump = w.view.consoleText;
    };
    w.core.OnKeyDown(Key::F4);
    w.view.onPump = nullptr;
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_EQ(atFirstPump, "00000000  68 65 6C 6C 6F                                    |hello|\n");
}

// A device that goes away under the console: the pane says so on a line of
// its own and sends no more, the port is closed, and the next F4, with the
// device back, writes and gives the console the port again.
TEST(WindowConsole, DeviceGoneIsToldAndTheNextWriteWorks) {
    Workspace workspace;
    auto first = std::make_unique<sim::VirtualTarget>(Program());
    const std::filesystem::path board = workspace.Path("board");
    std::filesystem::create_symlink(first->DevicePath(), board);
    workspace.Write("p.hex", HexFile());
    workspace.Write("tervolt.ini", "[Ports]\nCOM1=" + board.string() +
                                       "\n[Setup]\nFile=" + workspace.Path("p.hex").string() +
                                       "\nPort=COM1\nSpeed=19200\n");
    Window w;
    w.core.OnKeyDown(Key::F6);
    first->SendRaw(Bytes("boot> "));
    ASSERT_TRUE(w.view.TickUntil("boot> "));
    first->Vanish();
    ASSERT_TRUE(w.view.TickUntil("--- the device went away ---\n"));
    EXPECT_EQ(w.view.consoleText, "boot> \n--- the device went away ---\n");
    EXPECT_FALSE(w.view.consoleSendEnabled);
    EXPECT_FALSE(w.core.Console().Reading());
    EXPECT_FALSE(w.core.Port().IsOpen());
    EXPECT_TRUE(w.view.Boxes().empty());

    sim::VirtualTarget second(Program());
    std::filesystem::remove(board);
    std::filesystem::create_symlink(second.DevicePath(), board);
    w.core.OnKeyDown(Key::F4);
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_TRUE(w.view.Boxes().empty());
    EXPECT_EQ(second.EndCount(), 1u);
    EXPECT_TRUE(w.core.Console().Reading());
    EXPECT_TRUE(w.view.consoleSendEnabled);
    EXPECT_TRUE(w.view.TickUntil(std::string("--- the device went away ---\n") + kBanner));
}

// A console that cannot open (a port name that leads nowhere) is one
// "Open port error !" box, and no pane: not from F6, not from F6 with the
// pane shown after its device went away, not after a download that could
// not open the port either.
TEST(WindowConsole, AConsoleThatCannotOpenIsOneBoxAndNoPane) {
    {
        SCOPED_TRACE("F6");
        Rig rig({}, "");
        Window& w = rig.window;
        w.core.OnPortChosen(2);
        w.core.OnKeyDown(Key::F6);
        EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{"Open port error !"});
        EXPECT_TRUE(w.view.Prefixed("console:").empty());
        EXPECT_FALSE(w.core.Port().IsOpen());
    }
    {
        SCOPED_TRACE("F6 with the pane shown");
        Rig rig({}, "");
        Window& w = rig.window;
        w.core.OnKeyDown(Key::F6);
        rig.target.Vanish();
        ASSERT_TRUE(w.view.TickUntil("--- the device went away ---\n"));
        w.core.OnPortChosen(2);
        w.core.OnKeyDown(Key::F6);
        EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{"Open port error !"});
        EXPECT_EQ(w.view.log.back(), "console closed");
        EXPECT_FALSE(w.core.Console().Shown());
        EXPECT_FALSE(w.core.Port().IsOpen());
    }
    {
        SCOPED_TRACE("Terminal after writing");
        Rig rig({}, "TerminalAfterWriting=1\n");
        Window& w = rig.window;
        w.core.OnPortChosen(2);
        w.core.OnKeyDown(Key::F4);
        EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::OpenFailed);
        EXPECT_EQ(w.view.Boxes(), std::vector<std::string>{"Open port error !"});
        EXPECT_TRUE(w.view.Prefixed("console:").empty());
        EXPECT_FALSE(w.core.Port().IsOpen());
    }
}

}  // namespace
}  // namespace tervolt
