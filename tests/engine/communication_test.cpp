// SPDX-License-Identifier: GPL-2.0-or-later
// One command exchange against the virtual bootloader.

#include <gtest/gtest.h>

#include <thread>

#include "engine/exchange.h"
#include "engine/port_setup.h"
#include "tests/engine/pty_pair.h"
#include "tests/support/recording_display.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kProgramLine = ":0400000001020304F2";
const Bytes kProgramPacket{0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03};
constexpr const char* kEepromLine = ":024200001100AB";
const Bytes kEepromPacket{0xE3, 0x21, 0x00, 0x02, 0x11, 0x00, 0x11};
constexpr const char* kTimeoutBox = "Timeout of communication !";

class Exchange : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenCom(port, display, target.DevicePath(), 19200)); }

    void Behave(void (*change)(TargetBehaviour&)) {
        TargetBehaviour b;
        change(b);
        target.SetBehaviour(b);
    }

    // Waits until the target has handled `count` commands in all.
    bool Handled(std::size_t count) {
        return target.WaitFor([count](const auto& record) { return record.size() >= count; }, 2s);
    }

    VirtualTarget target;
    test::RecordingDisplay display;
    std::unique_ptr<SerialPort> owned = MakePosixSerialPort();
    SerialPort& port = *owned;
};

TEST_F(Exchange, AcceptedWriteSendsThePacketOnceAfterOnePump) {
    EXPECT_TRUE(Communication(port, display, 0xE3, kProgramLine));
    EXPECT_EQ(display.pumps, 1);
    EXPECT_TRUE(display.Boxes().empty());
    ASSERT_TRUE(Handled(1));
    EXPECT_EQ(target.WritePackets(), std::vector<Bytes>{kProgramPacket});
}

TEST_F(Exchange, AcceptedEndCommand) {
    EXPECT_TRUE(Communication(port, display, 0xED, kProgramLine));
    EXPECT_EQ(display.pumps, 1);
    EXPECT_TRUE(display.Boxes().empty());
    ASSERT_TRUE(Handled(1));
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_TRUE(target.WritePackets().empty());
}

struct Refusal {
    const char* name;
    std::uint8_t command;
    void (*behave)(TargetBehaviour&);
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class Refused : public Exchange, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, IsFalseWithoutTheTimeoutBox) {
    Behave(GetParam().behave);
    bool accepted = true;
    const double ms = test::ElapsedMs(
        [&] { accepted = Communication(port, display, GetParam().command, kProgramLine); });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(display.Boxes().empty());
    EXPECT_LT(ms, 800) << "a half reply must end by the interval limit, not the total one";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Refused,
    testing::Values(Refusal{"WriteAnsweredE4E7", 0xE3,
                            [](TargetBehaviour& b) { b.writeReply = ReplyMode::Wrong; }},
                    Refusal{"WriteAnsweredE7Alone", 0xE3,
                            [](TargetBehaviour& b) { b.writeReply = ReplyMode::FirstByteOnly; }},
                    Refusal{"WriteAnsweredE7ThenTooLate", 0xE3,
                            [](TargetBehaviour& b) { b.replyGap = 300ms; }},
                    Refusal{"EndAnsweredWrongByte", 0xED,
                            [](TargetBehaviour& b) { b.endReply = ReplyMode::Wrong; }}));

TEST_F(Exchange, NoReplyShowsTheTimeoutBoxOnce) {
    Behave([](TargetBehaviour& b) { b.writeReply = ReplyMode::Silent; });
    bool accepted = true;
    const double ms =
        test::ElapsedMs([&] { accepted = Communication(port, display, 0xE3, kProgramLine); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{kTimeoutBox});
    EXPECT_GE(ms, 1150);
    EXPECT_LT(ms, 2500);
}

TEST_F(Exchange, StaleBytesBeforeACommandAreNotTakenForItsReply) {
    // A late answer waiting on the line, then a target that refuses: only the
    // purge before the write keeps the stale bytes from passing as a reply.
    Behave([](TargetBehaviour& b) {
        b.writeReply = ReplyMode::Wrong;
        b.endReply = ReplyMode::Wrong;
    });
    target.SendRaw({0xE7, 0xE4});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(Communication(port, display, 0xE3, kProgramLine));
    target.SendRaw({0xE4});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(Communication(port, display, 0xED, kProgramLine));
    EXPECT_TRUE(display.Boxes().empty());
}

TEST_F(Exchange, SurplusReplyBytesDoNotCountForTheNextCommand) {
    Behave([](TargetBehaviour& b) { b.strayAfter = {0xE7, 0xE4, 0xE4}; });
    EXPECT_TRUE(Communication(port, display, 0xE3, kProgramLine));
    std::this_thread::sleep_for(50ms);
    Behave([](TargetBehaviour& b) { b.endReply = ReplyMode::Wrong; });
    EXPECT_FALSE(Communication(port, display, 0xED, kProgramLine));
}

TEST_F(Exchange, SkippedRecordsNeitherPumpNorTouchTheLine) {
    display.eeprom = false;
    display.onPump = [](int) { ADD_FAILURE() << "pumped for a skipped record"; };
    for (const char* line : {":02400E00FF3F00", ":0241FE00112200", kEepromLine}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(Communication(port, display, 0xE3, line));
    }
    display.eeprom = true;
    EXPECT_TRUE(Communication(port, display, 0xE3, ":02400E00FF3F00"));  // configuration: never
    EXPECT_EQ(display.pumps, 0);
    display.onPump = nullptr;
    // The end command is the first thing the target ever hears.
    EXPECT_TRUE(Communication(port, display, 0xED, kProgramLine));
    ASSERT_TRUE(Handled(1));
    ASSERT_EQ(target.Commands().size(), 1u);
    EXPECT_EQ(target.Commands()[0].command, 0xED);
    EXPECT_TRUE(display.Boxes().empty());
}

TEST_F(Exchange, EepromStateIsTakenBeforeThePump) {
    // The operator clears the box during the pump: the record was already built.
    display.eeprom = true;
    display.onPump = [this](int) { display.eeprom = false; };
    EXPECT_TRUE(Communication(port, display, 0xE3, kEepromLine));
    ASSERT_TRUE(Handled(1));
    EXPECT_EQ(target.WritePackets(), std::vector<Bytes>{kEepromPacket});
}

TEST_F(Exchange, PortClosedDuringThePumpSendsNothing) {
    display.onPump = [this](int) { port.Close(); };
    EXPECT_FALSE(Communication(port, display, 0xED, kProgramLine));
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{kTimeoutBox});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(target.Commands().empty());
}

}  // namespace
}  // namespace tervolt
