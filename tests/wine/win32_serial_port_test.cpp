// SPDX-License-Identifier: GPL-2.0-or-later
// The Win32 port layer against the virtual target, which runs natively on a
// pseudo-terminal that the test script links as a COM port of the Wine
// prefix and names in TERVOLT_WINE_PORT. A pseudo-terminal has no modem
// lines, so what DTR and RTS did is not observed here; what is checked is
// that moving them neither fails the run nor disturbs the line.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serial/line_settings_win32.h"
#include "serial/serial_port.h"
#include "serial/timeouts.h"

namespace tervolt {
namespace {

using Clock = std::chrono::steady_clock;

// Wine's ntdll says what it is; Windows' does not.
bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string TargetPort() {
    const char* name = std::getenv("TERVOLT_WINE_PORT");
    return name ? name : "";
}

class Win32PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = TargetPort();
        if (name_.empty())
            GTEST_SKIP() << "TERVOLT_WINE_PORT names no COM port of the virtual target";
        ASSERT_TRUE(port_->Open(name_)) << "error " << port_->LastError();
        ASSERT_TRUE(port_->ReadParameters());
        ASSERT_TRUE(port_->WriteParameters(19200));
        ASSERT_TRUE(port_->SetTimeouts(serial::kExchangeTimeouts));
        ASSERT_TRUE(port_->Purge());
    }

    // Sends `bytes`, reads up to `want` bytes back; the time the read took.
    std::chrono::milliseconds Exchange(std::initializer_list<std::uint8_t> bytes, std::size_t want,
                                       std::string& got) {
        const std::basic_string<std::uint8_t> request(bytes);
        if (!request.empty()) {
            EXPECT_EQ(port_->Write(request.data(), request.size()), request.size());
        }
        std::uint8_t buffer[41] = {};
        const auto start = Clock::now();
        const std::size_t n = port_->Read(buffer, want);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        got.assign(reinterpret_cast<const char*>(buffer), n);
        return took;
    }

    std::string name_;
    std::unique_ptr<serial::SerialPort> port_ = serial::MakeSystemSerialPort();
};

TEST_F(Win32PortTest, TimeLimitsAreTheDriversOwnFields) {
    serial::CommTimeouts read{};
    ASSERT_TRUE(port_->GetTimeouts(read));
    EXPECT_EQ(read, serial::kExchangeTimeouts);
    const serial::CommTimeouts probe = WithReadFields(read, serial::kProbeReadTimeouts);
    ASSERT_TRUE(port_->SetTimeouts(probe));
    ASSERT_TRUE(port_->GetTimeouts(read));
    EXPECT_EQ(read, probe);
    // The write fields stay as the open set them.
    EXPECT_EQ(read.WriteTotalTimeoutMultiplier, 20u);
    EXPECT_EQ(read.WriteTotalTimeoutConstant, 1000u);
}

TEST_F(Win32PortTest, ProbeAndEndCommandsAreAnswered) {
    std::string got;
    Exchange({0xEA}, 1, got);
    EXPECT_EQ(got, "\xEB");
    Exchange({0xED}, 1, got);
    EXPECT_EQ(got, "\xE4");
}

TEST_F(Win32PortTest, LinesMoveWithoutDisturbingTheExchange) {
    // On a pseudo-terminal Wine answers these with ERROR_NOT_SUPPORTED; the
    // port takes that as a line it cannot move and goes on.
    port_->SetDtr(true);
    port_->SetRts(true);
    port_->SetRts(false);
    port_->SetDtr(false);
    std::string got;
    Exchange({0xEA}, 1, got);
    EXPECT_EQ(got, "\xEB");
}

TEST_F(Win32PortTest, UnansweredTwoByteReadEndsAfterTheExchangeLimit) {
    std::string got;
    const auto took = Exchange({}, 2, got);
    EXPECT_EQ(got, "");
    // 100 ms per byte and 1000 ms: about 1.2 s.
    EXPECT_GE(took.count(), 1100);
    EXPECT_LE(took.count(), 3000);
}

TEST_F(Win32PortTest, UnansweredProbeEndsAfterAboutATenthOfASecond) {
    serial::CommTimeouts current{};
    ASSERT_TRUE(port_->GetTimeouts(current));
    ASSERT_TRUE(port_->SetTimeouts(serial::WithReadFields(current, serial::kProbeReadTimeouts)));
    std::string got;
    const auto took = Exchange({}, 1, got);
    EXPECT_EQ(got, "");
    EXPECT_GE(took.count(), 80);
    EXPECT_LE(took.count(), 800);
}

TEST_F(Win32PortTest, ReplyThatStallsEndsAtTheIntervalLimit) {
    // The probe is answered with one byte; asking for two leaves the read
    // waiting after it, which the 50 ms interval ends long before 1.2 s.
    std::string got;
    const auto took = Exchange({0xEA}, 2, got);
    EXPECT_EQ(got, "\xEB");
    // It does wait for a second byte for a while, though.
    EXPECT_GE(took.count(), 40);
    EXPECT_LE(took.count(), 700);
}

// A reply byte that came late (here the second byte of a write's reply,
// left unread) waits in the driver's input buffer; the purge before the
// next command throws it away, so the next reply read is that command's.
TEST_F(Win32PortTest, LateByteIsPurgedBeforeTheNextCommandsReply) {
    std::string got;
    // Word 0 = 0x0201, word 1 = 0x0403, checksum 0x0A: accepted with E7 E4.
    Exchange({0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03}, 1, got);
    ASSERT_EQ(got, "\xE7");
    ::Sleep(200);  // the E4 arrives and waits
    ASSERT_TRUE(port_->Purge());
    Exchange({0xEA}, 1, got);
    EXPECT_EQ(got, "\xEB");
}

TEST_F(Win32PortTest, HeldPortIsRefusedToASecondOpener) {
    // The refusal comes from the serial driver, which Wine does not play:
    // it opens a device with any share mode as often as asked.
    if (UnderWine())
        GTEST_SKIP() << "Wine does not enforce the share mode of a serial device";
    auto second = serial::MakeSystemSerialPort();
    EXPECT_FALSE(second->Open(name_));
    EXPECT_NE(second->LastError(), 0);
    EXPECT_FALSE(second->IsOpen());
}

TEST_F(Win32PortTest, ClosedPortDoesNothingAndClosesOnce) {
    port_->Close();
    port_->Close();
    EXPECT_FALSE(port_->IsOpen());
    const std::uint8_t probe = 0xEA;
    std::uint8_t buffer[2];
    EXPECT_EQ(port_->Write(&probe, 1), 0u);
    EXPECT_EQ(port_->Read(buffer, 1), 0u);
    EXPECT_FALSE(port_->SetTimeouts(serial::kExchangeTimeouts));
    EXPECT_FALSE(port_->Purge());
    EXPECT_FALSE(port_->ReadParameters());
    // The port is free again for the next download.
    EXPECT_TRUE(port_->Open(name_));
}

// The flag word is the 32 bits after BaudRate.
std::uint32_t FlagWord(const DCB& dcb) {
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(&dcb.BaudRate) + sizeof dcb.BaudRate,
                sizeof word);
    return word;
}

TEST(Win32LineSettings, OnlyTheLineFieldsChangeAndOnlyFBinaryStaysSet) {
    for (const std::uint32_t baud : {2400u, 19200u, 56000u}) {
        DCB dcb;
        std::memset(&dcb, 0xA5, sizeof dcb);  // whatever the driver had
        dcb.DCBlength = sizeof dcb;
        DCB before = dcb;
        serial::ApplyRawLine(dcb, baud);
        EXPECT_EQ(dcb.BaudRate, baud);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_EQ(FlagWord(dcb), 1u);  // fBinary alone: both lines off, no flow control
        // Everything else as it was read.
        before.BaudRate = dcb.BaudRate;
        before.ByteSize = dcb.ByteSize;
        before.Parity = dcb.Parity;
        before.StopBits = dcb.StopBits;
        std::memcpy(reinterpret_cast<char*>(&before.BaudRate) + sizeof before.BaudRate,
                    reinterpret_cast<const char*>(&dcb.BaudRate) + sizeof dcb.BaudRate, 4);
        EXPECT_EQ(std::memcmp(&before, &dcb, sizeof dcb), 0) << baud;
    }
}

// Names from COM10 on are reached only through the device namespace.
TEST(Win32PortOpen, TwoDigitPortNameOpens) {
    const char* name = std::getenv("TERVOLT_WINE_HIGH_PORT");
    if (!name)
        GTEST_SKIP() << "TERVOLT_WINE_HIGH_PORT names no COM port of the virtual target";
    auto port = serial::MakeSystemSerialPort();
    ASSERT_TRUE(port->Open(name)) << name << ": error " << port->LastError();
    ASSERT_TRUE(port->ReadParameters());
    ASSERT_TRUE(port->WriteParameters(19200));
    ASSERT_TRUE(port->SetTimeouts(serial::kExchangeTimeouts));
    ASSERT_TRUE(port->Purge());
    const std::uint8_t probe = 0xEA;
    std::uint8_t reply = 0;
    ASSERT_EQ(port->Write(&probe, 1), 1u);
    EXPECT_EQ(port->Read(&reply, 1), 1u);
    EXPECT_EQ(reply, 0xEB);
}

TEST(Win32PortOpen, MissingPortFailsWithTheSystemsReason) {
    auto port = serial::MakeSystemSerialPort();
    // No prefix of the test script links com200, and no machine has so many
    // serial ports that Wine would have given it that name.
    EXPECT_FALSE(port->Open("COM200"));
    EXPECT_EQ(port->LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(port->IsOpen());
}

TEST(Win32PortOpen, PlainFileIsNoSerialPort) {
    char dir[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, dir), 0u);
    const std::string path = std::string(dir) + "tervolt-not-a-port.txt";
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    auto port = serial::MakeSystemSerialPort();
    EXPECT_FALSE(port->Open(path));
    EXPECT_EQ(port->LastError(), ERROR_BAD_DEVICE);
    ::DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace tervolt
