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

// The write packet for data bytes 01 02 03 04 at address 0: 0xE3, word address 0x0000, count 4,
// the data sum 0x0A (1+2+3+4), then both words with the high byte first.
const Bytes kProgramPacket{0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03};
constexpr const char* kTimeoutText = "Timeout of communication !";

class Exchange : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with a port that
    // did not open.
    void SetUp() override { ASSERT_TRUE(OpenCom(port, display, target.DevicePath(), 19200)); }

    // Starts from a default TargetBehaviour, so a second call drops what the first one set. The
    // change is a plain function pointer, so a lambda given here cannot capture.
    void Behave(void (*change)(sim::TargetBehaviour&)) {
        sim::TargetBehaviour b;
        change(b);
        target.SetBehaviour(b);
    }

    // Waits until the target has handled `count` commands in all.
    bool Handled(std::size_t count) {
        return target.WaitFor([count](const auto& record) { return record.size() >= count; }, 2s);
    }

    sim::VirtualTarget target;
    test::RecordingDisplay display;
    // Must stay above port: members are initialised in declaration order, and the reference is
    // bound to what this pointer holds.
    std::unique_ptr<serial::SerialPort> owned = serial::MakePosixSerialPort();
    serial::SerialPort& port = *owned;
};

TEST_F(Exchange, AcceptedWriteSendsThePacketOnceAfterOnePump) {
    EXPECT_TRUE(WriteRecord(port, display, kProgramPacket));
    EXPECT_EQ(display.pumps, 1);
    EXPECT_TRUE(display.Boxes().empty());
    ASSERT_TRUE(Handled(1));
    EXPECT_EQ(target.WritePackets(), std::vector<Bytes>{kProgramPacket});
}

TEST_F(Exchange, AcceptedEndCommand) {
    EXPECT_TRUE(SendEnd(port, display));
    EXPECT_EQ(display.pumps, 1);
    EXPECT_TRUE(display.Boxes().empty());
    ASSERT_TRUE(Handled(1));
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_TRUE(target.WritePackets().empty());
}

struct Refusal {
    const char* name;
    bool end;  // the end command, else a write
    void (*behave)(sim::TargetBehaviour&);
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class Refused : public Exchange, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, IsFalseWithoutTheTimeoutBox) {
    Behave(GetParam().behave);
    // Starts as the opposite of the expected result, so a false can only come from the call.
    bool accepted = true;
    const double ms = test::ElapsedMs([&] {
        accepted =
            GetParam().end ? SendEnd(port, display) : WriteRecord(port, display, kProgramPacket);
    });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(display.Boxes().empty());
    // The bound lies below the 1150 ms that NoReplyShowsTheTimeoutBoxOnce demands of a silent
    // target, so waiting out the total limit would fail here.
    EXPECT_LT(ms, 800) << "a half reply must end by the interval limit, not the total one";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Refused,
    testing::Values(
        Refusal{.name = "WriteAnsweredE4E7",
                .end = false,
                .behave = [](sim::TargetBehaviour& b) { b.writeReply = sim::ReplyMode::Wrong; }},
        Refusal{.name = "WriteAnsweredE7Alone",
                .end = false,
                .behave =
                    [](sim::TargetBehaviour& b) { b.writeReply = sim::ReplyMode::FirstByteOnly; }},
        Refusal{.name = "WriteAnsweredE7ThenTooLate",
                .end = false,
                .behave = [](sim::TargetBehaviour& b) { b.replyGap = 300ms; }},
        Refusal{.name = "EndAnsweredWrongByte", .end = true, .behave = [](sim::TargetBehaviour& b) {
                    b.endReply = sim::ReplyMode::Wrong;
                }}));

TEST_F(Exchange, NoReplyShowsTheTimeoutBoxOnce) {
    Behave([](sim::TargetBehaviour& b) { b.writeReply = sim::ReplyMode::Silent; });
    bool accepted = true;
    const double ms =
        test::ElapsedMs([&] { accepted = WriteRecord(port, display, kProgramPacket); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{kTimeoutText});
    // The lower bound shows that a silent target is given the long total limit, not the short one
    // that ends a half reply.
    EXPECT_GE(ms, 1150);
    EXPECT_LT(ms, 2500);
}

TEST_F(Exchange, StaleBytesBeforeACommandAreNotTakenForItsReply) {
    // A late answer waiting on the line, then a target that refuses: only the
    // purge before the write keeps the stale bytes from passing as a reply.
    Behave([](sim::TargetBehaviour& b) {
        // Both replies are set wrong so that a true result could only come from the stale bytes:
        // E7 E4 would pass for a write, E4 alone for the end command.
        b.writeReply = sim::ReplyMode::Wrong;
        b.endReply = sim::ReplyMode::Wrong;
    });
    target.SendRaw({0xE7, 0xE4});
    // Gives the raw bytes time to reach the port; arriving after the purge, they would test
    // something else.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(WriteRecord(port, display, kProgramPacket));
    target.SendRaw({0xE4});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(SendEnd(port, display));
    EXPECT_TRUE(display.Boxes().empty());
}

TEST_F(Exchange, SurplusReplyBytesDoNotCountForTheNextCommand) {
    Behave([](sim::TargetBehaviour& b) { b.strayAfter = {0xE7, 0xE4, 0xE4}; });
    EXPECT_TRUE(WriteRecord(port, display, kProgramPacket));
    std::this_thread::sleep_for(50ms);
    // Replaces the whole behaviour, so the stray bytes stop too. The E4 already on the line would
    // pass for an accepted end if it were not purged.
    Behave([](sim::TargetBehaviour& b) { b.endReply = sim::ReplyMode::Wrong; });
    EXPECT_FALSE(SendEnd(port, display));
}

TEST_F(Exchange, PortClosedDuringThePumpSendsNothing) {
    display.onPump = [this](int) { port.Close(); };
    EXPECT_FALSE(SendEnd(port, display));
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{kTimeoutText});
    // Leaves time for a command that did go out to be recorded before the list is checked for
    // being empty.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(target.Commands().empty());
}

}  // namespace
}  // namespace tervolt
