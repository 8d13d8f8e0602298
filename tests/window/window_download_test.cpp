// SPDX-License-Identifier: GPL-2.0-or-later
// The window's downloads against the virtual target on a pseudo-terminal:
// a whole run, and what the operator's actions heard at the pumps do to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/window/test_view.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using test::Window;
using test::Workspace;
using window::CloseAnswer;
using window::Key;

std::string HexFile(int records) {
    std::string text;
    for (int i = 0; i < records; ++i) {
        std::vector<std::uint8_t> data(16, static_cast<std::uint8_t>(i & 0x3F));
        text += sim::HexRecord(static_cast<std::uint16_t>(i * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// A workspace whose COM1 is the target, with a HEX file chosen.
struct Rig {
    Workspace workspace;
    sim::VirtualTarget target;
    Window window;

    explicit Rig(sim::TargetBehaviour behaviour = {}) : target(behaviour), window(Start(*this)) {}
    static window::WindowCore::Options Start(Rig& rig) {
        rig.workspace.Write("tervolt.ini", "[Ports]\nCOM1=" + rig.target.DevicePath() +
                                               "\n[Setup]\nFile=" +
                                               rig.workspace.Path("p.hex").string() +
                                               "\nPort=COM1\nSpeed=19200\n");
        rig.workspace.Write("p.hex", HexFile(8));
        return {};
    }
};

TEST(WindowDownload, AWholeRunFromF4) {
    Rig rig;
    Window& w = rig.window;
    ASSERT_TRUE(w.core.FileValid());
    w.core.OnKeyDown(Key::F4);
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success);
    EXPECT_EQ(w.view.info, "All OK !");
    EXPECT_EQ(w.view.Prefixed("timer:"), (std::vector<std::string>{"250", "250"}));
    EXPECT_EQ(w.view.Prefixed("beep").size(), 1u);
    EXPECT_TRUE(w.view.Boxes().empty());
    EXPECT_FALSE(w.core.Busy());
}

// What each action of the operator, heard at a pump while the file is
// written, does to the run.
TEST(WindowDownload, ActionsHeardWhileWriting) {
    struct Case {
        const char* name;
        std::function<void(Window&)> act;
        engine::RunOutcome outcome;
        const char* info;
        std::vector<std::string> boxes;
        std::vector<CloseAnswer> closes;
    };
    const Case cases[] = {
        {.name = "Cancel",
         .act = [](Window& w) { w.core.OnCancelClicked(); },
         .outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .boxes = {},
         .closes = {}},
        {.name = "Esc",
         .act = [](Window& w) { w.core.OnKeyDown(Key::Escape); },
         .outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .boxes = {},
         .closes = {}},
        {.name = "a speed chosen",
         .act = [](Window& w) { w.core.OnSpeedChosen(2); },
         .outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .boxes = {},
         .closes = {}},
        {.name = "Search, dialog cancelled",
         .act = [](Window& w) { w.core.OnSearchClicked(); },
         .outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .boxes = {},
         .closes = {}},
        {.name = "a second Write",
         .act =
             [](Window& w) {
                 w.core.OnWriteClicked();
                 EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Ignored);
             },
         .outcome = engine::RunOutcome::Success,
         .info = "All OK !",
         .boxes = {},
         .closes = {}},
        // The port is closed under the exchange, which times out, and the
        // cancel is heard after it; the window stays until the download has
        // returned, then goes.
        {.name = "close",
         .act = [](Window& w) { w.view.RequestClose(); },
         .outcome = engine::RunOutcome::Cancelled,
         .info = "Cancel of writing !",
         .boxes = {"Timeout of communication !"},
         .closes = {CloseAnswer::Later, CloseAnswer::Close}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Window& w = rig.window;
        bool acted = false;
        w.view.onPump = [&](int) {
            if (acted || w.view.info != "Writing, please wait !")
                return;
            acted = true;
            c.act(w);
        };
        w.core.OnWriteClicked();
        EXPECT_TRUE(acted);
        EXPECT_EQ(w.core.LastOutcome(), c.outcome);
        EXPECT_EQ(w.view.info, c.info);
        EXPECT_EQ(w.view.Boxes(), c.boxes);
        EXPECT_EQ(w.view.closeAnswers, c.closes);
        EXPECT_FALSE(w.core.Busy());
    }
}

}  // namespace
}  // namespace tervolt
