// SPDX-License-Identifier: GPL-2.0-or-later
// The window core writing a board that [Ports] leads to a network port:
// COM3=rfc2217://127.0.0.1:PORT, served by real ser2net from the virtual
// target's pseudo-terminal.

#include <gtest/gtest.h>

#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tests/network/server_bed.h"
#include "tests/window/test_view.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using test::SerialServer;
using test::ServerKind;
using window::Key;

// One key press takes the whole way: settings file, COM name, network connection, reset over RFC
// 2217 and write. The result is checked both in the window and in the target's memory.
TEST(WindowNetworkPort, ComThreeOfThePortsSectionIsTheServersBoard) {
    test::TempDir dir;
    sim::TargetBehaviour wired;
    // The server's RTS changes reach the target as its reset, so it has to listen to that line.
    wired.resetLine = engine::ResetLine::Rts;
    sim::VirtualTarget target(wired);
    // Declared after the target because its line feed keeps a reference to it; it is destroyed
    // first.
    SerialServer server(ServerKind::Ser2net, dir, target);
    test::Workspace workspace;
    std::string text;
    // Eight records of 16 bytes fill addresses 0x00 to 0x7F, each with its own value, 0xF0 to
    // 0xF7, so a misplaced block would show.
    for (int r = 0; r < 8; ++r)
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00,
                               std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(0xF0 + r))) +
                "\r\n";
    text += ":00000001FF\r\n";
    workspace.Write("p.hex", text);
    // Written before the window is made, which already has the file loaded when FileValid is
    // asked.
    workspace.Write("tervolt.ini", "[Ports]\nCOM3=" + server.Url() +
                                       "\n[Setup]\nFile=" + workspace.Path("p.hex").string() +
                                       "\nPort=COM3\nSpeed=19200\n");
    test::Window w;
    ASSERT_TRUE(w.core.FileValid());
    w.core.OnKeyDown(Key::F4);
    EXPECT_EQ(w.core.LastOutcome(), engine::RunOutcome::Success) << server.Output();
    EXPECT_EQ(w.view.info, "All OK !");
    EXPECT_TRUE(w.view.Boxes().empty());
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_EQ(target.WritePackets().size(), 8u);
    const auto image = sim::HexToBytes(text);
    const auto written = sim::HexToBytes(sim::WordsToHex(target.Memory()));
    ASSERT_TRUE(image && written);
    // kConfigStart counts words of two bytes, hence the doubling; only what lies below it is
    // compared.
    EXPECT_EQ(sim::Slice(*written, 0, 2 * engine::kConfigStart),
              sim::Slice(*image, 0, 2 * engine::kConfigStart));
}

}  // namespace
}  // namespace tervolt
