/*
 * Takes one data record and the end command through the engine to a virtual target, then checks
 * the packet that arrived.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/recording_display.h"
#include "tools/virtual_target.h"

namespace tervolt {

TEST(Smoke, WritePacketAcceptedByVirtualTarget) {
    VirtualTarget target;
    test::RecordingDisplay display;
    Engine engine(display);
    engine.Ports.Set(1, target.DevicePath());
    engine.Setup.Speed = "56000";
    ASSERT_TRUE(engine.OpenCom("COM1"));
    EXPECT_EQ(target.HostSpeed(), 56000u);
    EXPECT_TRUE(engine.Communication(0xE3, ":0400000001020304F2"));
    EXPECT_TRUE(engine.Communication(0xED, ""));
    engine.CloseCom();
    const auto packets = target.WritePackets();
    ASSERT_EQ(packets.size(), 1u);
    // The fifth byte, 0x0A, is 1 + 2 + 3 + 4, and the data bytes are swapped within each pair: 01
    // 02 becomes 02 01.
    EXPECT_EQ(packets[0], (std::vector<std::uint8_t>{0xE3, 0, 0, 4, 0x0A, 2, 1, 4, 3}));
    EXPECT_TRUE(display.Boxes().empty());
}

}  // namespace tervolt
