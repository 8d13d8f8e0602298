// SPDX-License-Identifier: GPL-2.0-or-later
// The POSIX port on pseudo-terminals: speeds and line settings as the peer
// sees them, what happens after close, the write limit and a vanished peer.

#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <thread>

#include "engine/download.h"
#include "engine/port_setup.h"
#include "serial/line_settings.h"
#include "serial/termios2_linux.h"
#include "tests/engine/port_fixture.h"
#include "tests/engine/pty_pair.h"
#include "tests/support/recording_display.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ElapsedMs;
using test::PtyPair;

TEST(PortSpeed, EverySpeedIsReallySetOnTheLine) {
    PtyPair pty;
    test::RecordingDisplay display;
    const auto port = serial::MakePosixSerialPort();
    // 56000 has no Bxxx constant; the speeds after it show that its separate
    // input speed does not linger.
    for (const std::uint32_t speed :
         {2400u, 4800u, 9600u, 19200u, 38400u, 56000u, 9600u, 56000u, 2400u}) {
        SCOPED_TRACE(speed);
        ASSERT_TRUE(
            serial::termios2::SetSpeed(pty.master.Get(), 115200));  // a speed nobody asks for
        ASSERT_TRUE(OpenCom(*port, display, pty.slavePath, speed));
        std::uint32_t in = 0, out = 0;
        ASSERT_TRUE(serial::termios2::GetSpeed(pty.master.Get(), in, out));
        EXPECT_EQ(out, speed);
        EXPECT_EQ(in, speed);
        port->Close();
    }
    EXPECT_TRUE(display.Boxes().empty());
}

TEST(LineSettings, RawEightNOneIsRequestedWhateverTheDriverHad) {
    // A pty forces CS8 and ignores parity, so the request itself is checked,
    // from a driver state with every flag set and one with none.
    for (const tcflag_t start : {~tcflag_t{0}, tcflag_t{0}}) {
        termios t{};
        t.c_iflag = t.c_oflag = t.c_cflag = t.c_lflag = start;
        t.c_cc[VMIN] = 5;
        t.c_cc[VTIME] = 7;
        serial::ApplyRawLine(t);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | BRKINT | IGNBRK |
                               ICRNL | INLCR | IGNCR | IUCLC),
                  0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        if (start != 0) {
            // Fields the line format does not name are written back as read.
            EXPECT_NE(t.c_cflag & HUPCL, 0u);
            EXPECT_NE(t.c_iflag & IGNPAR, 0u);
        }
    }
}

TEST(LineSettings, RawModeReachesTheLine) {
    PtyPair pty;
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.master.Get(), &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(::tcsetattr(pty.master.Get(), TCSANOW, &cooked), 0);

    test::RecordingDisplay display;
    const auto port = serial::MakePosixSerialPort();
    ASSERT_TRUE(OpenCom(*port, display, pty.slavePath, 19200));
    termios seen{};
    ASSERT_EQ(::tcgetattr(pty.master.Get(), &seen), 0);  // the slave's settings
    EXPECT_EQ(seen.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(seen.c_oflag & OPOST, 0u);
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // And bytes pass untranslated both ways.
    const std::uint8_t out[] = {'\n', '\r', 0x11, 0x13, 0x03, 0xFF, 0x00};
    ASSERT_EQ(port->Write(out, sizeof out), sizeof out);
    std::uint8_t echo[16] = {};
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(::read(pty.master.Get(), echo, sizeof echo), static_cast<ssize_t>(sizeof out));
    EXPECT_EQ(std::vector<std::uint8_t>(echo, echo + sizeof out),
              std::vector<std::uint8_t>(out, out + sizeof out));
    pty.Send({'\r', 0x11, 0x13, 0x03, 0x7F});
    std::uint8_t in[8] = {};
    EXPECT_EQ(port->Read(in, 5), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 5),
              (std::vector<std::uint8_t>{'\r', 0x11, 0x13, 0x03, 0x7F}));
}

int LowestFreeDescriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

TEST(PortAfterClose, EveryOperationFailsWithoutTouchingAReusedDescriptor) {
    PtyPair line;
    PtyPair victim;  // its slave will get the number the port had
    test::RecordingDisplay display;
    const auto owned = serial::MakePosixSerialPort();
    serial::SerialPort& port = *owned;
    const int portFd = LowestFreeDescriptor();
    ASSERT_TRUE(OpenCom(port, display, line.slavePath, 9600));
    port.Close();
    port.Close();  // twice: harmless

    base::UniqueFd reused(::open(victim.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(reused.Get(), portFd) << "the test needs the port's old number to be reused";
    termios raw{};
    ASSERT_EQ(::tcgetattr(reused.Get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(reused.Get(), TCSANOW, &raw), 0);
    ASSERT_TRUE(serial::termios2::SetSpeed(reused.Get(), 4800));
    victim.Send({0x41, 0x42});  // input waiting on the reused descriptor
    std::this_thread::sleep_for(20ms);

    EXPECT_FALSE(port.IsOpen());
    serial::CommTimeouts t{};
    EXPECT_FALSE(port.SetTimeouts(serial::kExchangeTimeouts));
    EXPECT_FALSE(port.GetTimeouts(t));
    EXPECT_FALSE(port.ReadParameters());
    EXPECT_FALSE(port.WriteParameters(2400));
    EXPECT_FALSE(port.Purge());
    port.SetDtr(true);
    port.SetRts(true);
    const std::uint8_t bytes[] = {0xE3, 0xED};
    EXPECT_EQ(port.Write(bytes, sizeof bytes), 0u);
    std::uint8_t buffer[4];
    EXPECT_EQ(port.Read(buffer, 2), 0u);
    port.Close();
    port.Close();

    int waiting = 0;
    ASSERT_EQ(::ioctl(reused.Get(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 2) << "input was read or purged";
    EXPECT_EQ(victim.PendingAtMaster(), 0) << "something was written";
    std::uint32_t in = 0, out = 0;
    ASSERT_TRUE(serial::termios2::GetSpeed(victim.master.Get(), in, out));
    EXPECT_EQ(out, 4800u);
    EXPECT_EQ(::flock(reused.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(display.Boxes().empty());
}

TEST(PortAfterClose, CloseWithoutOpenIsHarmless) {
    engine::Download download;
    download.ClosePort();
    download.ClosePort();
    EXPECT_FALSE(download.Port().IsOpen());
}

using OpenPort = test::OpenPort;

TEST_F(OpenPort, WriteStopsAtItsLimitWhenTheLineIsBlocked) {
    // Nobody reads the master, so the line's buffers fill up and stay full.
    ASSERT_TRUE(port.SetTimeouts(serial::CommTimeouts{0, 0, 0, 0, 300}));
    const std::vector<std::uint8_t> lots(4 << 20, 0x55);
    std::size_t written = 0;
    const double cpuBefore = test::ThreadCpuMs();
    const double ms = ElapsedMs([&] { written = port.Write(lots.data(), lots.size()); });
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, lots.size());
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1500);
    EXPECT_LT(test::ThreadCpuMs() - cpuBefore, 150) << "the write spun instead of waiting";
}

TEST_F(OpenPort, ReadsEndAtOnceWhenThePeerVanishes) {
    // No interval limit and a long total one: only the hang-up can end it.
    ASSERT_TRUE(port.SetTimeouts(serial::CommTimeouts{0, 0, 3000, 20, 1000}));
    std::thread peer([&] {
        pty.Send({0xE7});
        std::this_thread::sleep_for(100ms);
        pty.master.Reset();
    });
    std::uint8_t reply[2] = {};
    std::size_t got = 0;
    EXPECT_FALSE(port.Vanished());
    const double ms = ElapsedMs([&] { got = port.Read(reply, 2); });
    peer.join();
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(reply[0], 0xE7);
    EXPECT_LT(ms, 1000);
    EXPECT_TRUE(port.Vanished()) << "a hang-up must be told apart from a timeout";

    // Later reads and writes on the dead line come back at once too.
    const std::uint8_t end = 0xED;
    const double after = ElapsedMs([&] {
        EXPECT_EQ(port.Read(reply, 2), 0u);
        EXPECT_EQ(port.Write(&end, 1), 0u);
    });
    EXPECT_LT(after, 500);
    EXPECT_TRUE(port.Vanished());
}

TEST_F(OpenPort, ATimeoutIsNotAVanishedDevice) {
    ASSERT_TRUE(port.SetTimeouts(
        serial::WithReadFields(serial::kExchangeTimeouts, serial::kProbeReadTimeouts)));
    std::uint8_t reply = 0;
    EXPECT_EQ(port.Read(&reply, 1), 0u);
    const std::uint8_t probe = 0xEA;
    EXPECT_EQ(port.Write(&probe, 1), 1u);
    EXPECT_FALSE(port.Vanished());
}

}  // namespace
}  // namespace tervolt
