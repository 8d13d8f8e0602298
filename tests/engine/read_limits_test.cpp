// SPDX-License-Identifier: GPL-2.0-or-later
// The two sets of read limits, timed with generous margins. Each slow case
// runs once.

#include <gtest/gtest.h>

#include "serial/timeouts.h"
#include "tests/engine/port_fixture.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ElapsedMs;

const serial::CommTimeouts kProbe =
    WithReadFields(serial::kExchangeTimeouts, serial::kProbeReadTimeouts);

class ReadLimits : public test::OpenPort {
protected:
    // Reads n bytes under `limits`, timing it.
    std::size_t TimedRead(const serial::CommTimeouts& limits, std::size_t n, double& ms) {
        EXPECT_TRUE(port.SetTimeouts(limits));
        std::size_t got = 0;
        ms = ElapsedMs([&] { got = port.Read(reply.data(), n); });
        return got;
    }
    std::vector<std::uint8_t> reply = std::vector<std::uint8_t>(256, 0);
};

TEST_F(ReadLimits, UnansweredTwoByteExchangeReadEndsAfterAbout1200ms) {
    double ms = 0;
    const double cpuBefore = test::ThreadCpuMs();
    EXPECT_EQ(TimedRead(serial::kExchangeTimeouts, 2, ms), 0u);
    EXPECT_GE(ms, 1150);
    EXPECT_LT(ms, 2500);
    EXPECT_LT(test::ThreadCpuMs() - cpuBefore, 100) << "the read spun instead of waiting";
}

TEST_F(ReadLimits, UnansweredProbeReadEndsAfterAbout100ms) {
    double ms = 0;
    EXPECT_EQ(TimedRead(kProbe, 1, ms), 0u);
    EXPECT_GE(ms, 90);
    EXPECT_LT(ms, 600);
}

TEST_F(ReadLimits, ReadReturnsAsSoonAsAllBytesAreThere) {
    pty.Send({0xE7, 0xE4, 0x99});
    std::this_thread::sleep_for(20ms);
    double ms = 0;
    EXPECT_EQ(TimedRead(serial::kExchangeTimeouts, 2, ms), 2u);
    EXPECT_EQ(reply[0], 0xE7);
    EXPECT_EQ(reply[1], 0xE4);
    EXPECT_LT(ms, 40);
}

TEST_F(ReadLimits, ExchangeReadEndsEarlyWhenTheReplyStalls) {
    auto peer = Schedule({{0ms, {0xE7}}, {400ms, {0xE4}}});
    double ms = 0;
    const std::size_t got = TimedRead(serial::kExchangeTimeouts, 2, ms);
    peer.join();
    EXPECT_EQ(got, 1u);
    EXPECT_GE(ms, 40);
    EXPECT_LT(ms, 350) << "the 50 ms interval limit did not end the read";
}

TEST_F(ReadLimits, IntervalClockStartsWithTheFirstByteAndRestartsWithEach) {
    // A late first byte, then bytes closer together than 50 ms: all arrive.
    auto peer = Schedule({{300ms, {1}}, {315ms, {2}}, {330ms, {3}}, {345ms, {4}}});
    double ms = 0;
    const std::size_t got = TimedRead(serial::kExchangeTimeouts, 4, ms);
    peer.join();
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(reply[3], 4);
}

TEST_F(ReadLimits, ProbeReadHasNoIntervalLimit) {
    // 200 bytes asked for: 1 x 200 + 100 = 300 ms in all; a 120 ms gap
    // between bytes must not end the read.
    auto peer = Schedule({{0ms, {0xEB}}, {120ms, {0xEB}}});
    double ms = 0;
    const std::size_t got = TimedRead(kProbe, 200, ms);
    peer.join();
    EXPECT_EQ(got, 2u);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1000);
}

}  // namespace
}  // namespace tervolt
