// SPDX-License-Identifier: GPL-2.0-or-later
// "Write again when the file changes" in the window's console, against the
// virtual target on a pseudo-terminal: a new build replaced by rename is
// written once on the console's port with a marked line before it, the same
// bytes again are told and not written, a broken file is told and the next
// good one written, and with the box off nothing happens.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/test_view.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::Window;
using test::Workspace;
using window::Key;

const char kBanner[] = "blinky 1.0 ready\r\n";
const char kChanged[] = "--- p.hex changed, writing ---\n";
const char kSame[] = "--- p.hex rewritten with the same content, not written ---\n";
const char kRefusedTail[] = "; not written, waiting for the next change ---\n";

// A build whose bytes all carry `version`, so two builds differ in content.
std::string Build(std::uint8_t version) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(version + i));
        text += HexRecord(static_cast<std::uint16_t>(i * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The console open on COM1, the target, with p.hex chosen and the box as
// asked; one tick so the watch has begun before the file changes.
struct Rig {
    Workspace workspace;
    VirtualTarget target{Banner()};
    Window window{Start(*this)};

    explicit Rig(bool writeOnChange) {
        window.core.OnConsoleChoices({.speed = "", .writeOnChange = writeOnChange});
        window.core.OnKeyDown(Key::F6);
        window.core.OnConsoleTick();
    }
    static TargetBehaviour Banner() {
        TargetBehaviour behaviour;
        behaviour.program = ProgramBehaviour{.banner = kBanner};
        return behaviour;
    }
    static window::WindowCore::Options Start(Rig& rig) {
        rig.workspace.Write(
            "tervolt.ini", "[Ports]\nCOM1=" + rig.target.DevicePath() + "\n[Setup]\nFile=" +
                               rig.workspace.Path("p.hex").string() + "\nPort=COM1\nSpeed=19200\n");
        rig.workspace.Write("p.hex", Build(1));
        return {};
    }

    // As build tools do: a new file beside it, renamed onto it.
    void Replace(const std::string& text) const {
        workspace.Write("p.hex.tmp", text);
        std::filesystem::rename(workspace.Path("p.hex.tmp"), workspace.Path("p.hex"));
    }
    // The console's timer for `time`, at about its own pace.
    void TickFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            window.core.OnConsoleTick();
            std::this_thread::sleep_for(5ms);
        }
    }
    ByteImage Written() const {
        return HexToBytes(WordsToHex(target.Memory())).value_or(ByteImage{});
    }
};

// A new build replaced by rename: the marked line after what the program
// sent, one write on the console's port with the run's usual Info, the
// console reading again with the new program's banner; the same bytes once
// more are told and not written.
TEST(WindowWatch, ANewBuildIsWrittenOnceOnTheConsolesPort) {
    Rig rig(true);
    Window& w = rig.window;
    ASSERT_TRUE(w.core.Console().Reading());
    rig.target.SendRaw(Bytes("tick"));
    ASSERT_TRUE(w.view.TickUntil("tick"));

    rig.Replace(Build(7));
    ASSERT_TRUE(w.view.TickUntil(kChanged));
    EXPECT_EQ(rig.target.EndCount(), 1u);
    EXPECT_EQ(w.core.LastOutcome(), RunOutcome::Success);
    EXPECT_EQ(w.view.info, "All OK !");
    EXPECT_TRUE(w.view.Boxes().empty());
    EXPECT_EQ(rig.Written(), HexToBytes(Build(7)).value());
    EXPECT_TRUE(w.core.Console().Reading());
    ASSERT_TRUE(w.view.TickUntil(kBanner));
    EXPECT_EQ(w.view.consoleText, std::string("tick\n") + kChanged + kBanner);
    rig.TickFor(500ms);
    EXPECT_EQ(rig.target.EndCount(), 1u) << "one write for one build";

    rig.Replace(Build(7));
    ASSERT_TRUE(w.view.TickUntil(kSame));
    rig.TickFor(100ms);
    EXPECT_EQ(rig.target.EndCount(), 1u);
}

// The file as it was when the box was ticked counts as written: the same
// bytes are told and left, and so are the bytes F4 wrote meanwhile.
TEST(WindowWatch, TheSameContentIsToldAndNotWritten) {
    Rig rig(true);
    Window& w = rig.window;
    rig.Replace(Build(1));
    ASSERT_TRUE(w.view.TickUntil(kSame));
    EXPECT_EQ(rig.target.EndCount(), 0u);
    EXPECT_EQ(w.view.consoleText, kSame);

    rig.Replace(Build(2));
    w.core.OnKeyDown(Key::F4);  // before the watch has seen it settle
    ASSERT_EQ(rig.target.EndCount(), 1u);
    ASSERT_TRUE(w.view.TickUntil(std::string(kSame) + kBanner + kSame));
    EXPECT_EQ(rig.target.EndCount(), 1u);
}

// A file the check refuses is told, with why, and not written; the next good
// build is.
TEST(WindowWatch, ABrokenFileIsToldAndTheNextGoodOneWritten) {
    Rig rig(true);
    Window& w = rig.window;
    rig.Replace(Build(3).substr(0, 30));
    ASSERT_TRUE(w.view.TickUntil(kRefusedTail));
    EXPECT_EQ(w.view.consoleText.rfind("--- p.hex: ", 0), 0u) << w.view.consoleText;
    EXPECT_EQ(rig.target.EndCount(), 0u);
    EXPECT_TRUE(w.view.Boxes().empty()) << "told in the pane, no box";

    rig.Replace(Build(4));
    ASSERT_TRUE(w.view.TickUntil(kChanged));
    EXPECT_EQ(rig.target.EndCount(), 1u);
    EXPECT_EQ(w.view.info, "All OK !");
    EXPECT_EQ(rig.Written(), HexToBytes(Build(4)).value());
}

// A build that lands while a dialog of the window is open (Search's, a
// box) waits: no write starts under it; once it is closed, the build is
// written.
TEST(WindowWatch, NoWriteStartsUnderAnOpenDialog) {
    Rig rig(true);
    Window& w = rig.window;
    w.view.onDialog = [&](const window::FileDialogRequest&) {
        rig.Replace(Build(6));
        rig.TickFor(700ms);
        EXPECT_EQ(rig.target.EndCount(), 0u);
        return std::nullopt;
    };
    w.core.OnKeyDown(Key::F2);
    ASSERT_EQ(w.view.Prefixed("dialog").size(), 1u);
    ASSERT_TRUE(w.view.TickUntil(kChanged));
    EXPECT_EQ(rig.target.EndCount(), 1u);
    EXPECT_EQ(rig.Written(), HexToBytes(Build(6)).value());
}

// With the box off (never ticked, or ticked and cleared again) a new build
// is neither written nor told; nor is one that landed while the console
// was closed, once it opens again.
TEST(WindowWatch, WithTheBoxOffOrTheConsoleClosedNothingHappens) {
    struct Case {
        const char* name;
        bool ticked;
        void (*before)(Rig&);  // before the new build lands
        void (*after)(Rig&);   // after it has landed
    };
    const auto clear = [](Rig& rig) {
        rig.window.core.OnConsoleChoices({.speed = "", .writeOnChange = false});
    };
    const auto close = [](Rig& rig) { rig.window.core.OnConsoleClosed(); };
    const auto open = [](Rig& rig) { rig.window.core.OnKeyDown(Key::F6); };
    const auto nothing = [](Rig&) {};
    const Case cases[] = {
        {"never ticked", false, nothing, nothing},
        {"ticked, then cleared", true, clear, nothing},
        {"landed while the console was closed", true, close, open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.ticked);
        c.before(rig);
        rig.Replace(Build(5));
        std::this_thread::sleep_for(100ms);
        c.after(rig);
        ASSERT_TRUE(rig.window.core.Console().Reading());
        rig.TickFor(700ms);
        EXPECT_EQ(rig.target.EndCount(), 0u);
        EXPECT_EQ(rig.window.view.consoleText, "");
    }
}

}  // namespace
}  // namespace tervolt
