// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's Windows side: the reason given after "Open port error !".

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/doctor/doctor.h"
#include "cli/doctor/port_listing.h"
#include "cli/options/options.h"
#include "cli/system/system.h"
#include "ports/port_lookup.h"
#include "ports/port_name.h"
#include "settings/port_map.h"

namespace tervolt::cli {
namespace {

TEST(Win32OpenFailure, ReasonNamesThePortAndTheUsualCause) {
    const struct {
        DWORD error;
        const char* hint;
    } cases[] = {
        {.error = ERROR_FILE_NOT_FOUND, .hint = " (no such port on this machine)"},
        {.error = ERROR_ACCESS_DENIED, .hint = " (another program holds the port)"},
        {.error = ERROR_SHARING_VIOLATION, .hint = " (another program holds the port)"},
        {.error = ERROR_BAD_DEVICE, .hint = " (not a serial port)"},
        {.error = ERROR_GEN_FAILURE, .hint = ""},
    };
    for (const auto& c : cases) {
        const std::string reason = OpenFailureReason(static_cast<int>(c.error), "COM3");
        EXPECT_EQ(reason.rfind("COM3: ", 0), 0u) << reason;
        // The system's message sits between the name and the hint, without
        // the line break FormatMessage ends it with.
        EXPECT_GT(reason.size(), 6 + std::string(c.hint).size()) << reason;
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
        EXPECT_EQ(reason.substr(reason.size() - std::string(c.hint).size()), c.hint) << reason;
    }
}

TEST(Win32PortNames, ComNamesBeyondTheSixAreDevicesThemselves) {
    const struct {
        const char* port;
        bool device;
    } cases[] = {
        // The six go through [Ports].
        {.port = "COM1", .device = false},  {.port = "COM6", .device = false},
        {.port = "COM7", .device = true},   {.port = "COM12", .device = true},
        {.port = "COM256", .device = true}, {.port = "\\\\.\\COM3", .device = true},
        {.port = "C:/x", .device = true},   {.port = "COM0", .device = false},
        {.port = "COM", .device = false},   {.port = "CoM7", .device = true},
        {.port = "COM7x", .device = false}, {.port = "com12", .device = true},
        {.port = "com3", .device = false},  {.port = "LPT1", .device = false},
    };
    for (const auto& c : cases) EXPECT_EQ(ports::IsDevicePath(c.port), c.device) << c.port;
}

// --help and the port texts speak of COM ports and of the console: a Linux
// device path, udev, the dialout group or a signal would send a Windows user
// nowhere.
TEST(Win32PortNames, TextsSpeakOfComPorts) {
    const std::string help = HelpText();
    for (const char* word :
         {"/dev/", "udev", "dialout", "ACM", "by-id", "ttyUSB", "SIGTERM", "SIGHUP"})
        EXPECT_EQ(help.find(word), std::string::npos) << word;
    EXPECT_NE(help.find("COM port of\nthat name itself"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  130  cancelled (Ctrl-C, Ctrl-Break, closing the console)\n"),
              std::string::npos)
        << help;
    // A kernel name is no port here, so it never becomes a /dev path.
    const std::vector<std::string> args{"--port", "ttyUSB0", "a.hex"};
    const Command command = ParseArguments(args);
    const auto* error = std::get_if<UsageError>(&command);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->reason.find("not 'ttyUSB0'"), std::string::npos) << error->reason;
}

// An unmapped COMn is the COM port of that name, never the n-th one found;
// one Windows does not list is no device.
TEST(Win32PortNames, ListingShowsEachComNameAsItself) {
    ports::SerialPortInfo uart;
    uart.node = "COM1";
    uart.driver = "Serial";
    ports::SerialPortInfo ftdi;
    ftdi.kind = ports::PortKind::UsbSerial;
    ftdi.node = "COM12";
    ftdi.driver = "FTDIBUS";
    ftdi.vendorId = "0403";
    ftdi.productId = "6001";
    ftdi.product = "USB Serial Port";
    ftdi.serial = "A50285BI";
    ftdi.latencyMs = 16;
    settings::PortMap ports;
    ports.Set(3, "COM12");
    const std::string listing = PortListing({uart, ftdi}, ports);
    for (const char* line : {"\nCOM1: COM1, Serial\n", "\nCOM2: no device\n",
                             "\nCOM3: COM12, USB Serial Port, serial A50285BI\n",
                             "\nCOM4: no device\n", "Device Manager can set it to 1 ms"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;
    EXPECT_EQ(listing.find("/dev/"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("udev"), std::string::npos) << listing;
    // Nothing here is named by a by-id link: the table has no column for it.
    EXPECT_EQ(listing.rfind("DEVICE  DRIVER   ID         MANUFACTURER  PRODUCT          SERIAL    "
                            "LATENCY\n",
                            0),
              0u)
        << listing;
    EXPECT_NE(listing.find("A50285BI  16 ms\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("BY-ID"), std::string::npos) << listing;
    EXPECT_EQ(ports::LookUpPort("auto", std::nullopt, {uart}).error().reason,
              "auto: no USB serial adapter (1 found: COM1 Serial)");
}

// --doctor names each FTDI port whose latency timer makes every
// acknowledgement wait, and sends the user to Device Manager, not to udev.
TEST(Win32Doctor, SlowLatencyTimersNamedWithTheDeviceManagerFix) {
    struct Case {
        std::optional<int> latencyMs;
        bool named;
    };
    const Case cases[] = {{.latencyMs = 16, .named = true},
                          {.latencyMs = 2, .named = true},
                          {.latencyMs = 1, .named = false},
                          {.latencyMs = std::nullopt, .named = false}};
    for (const Case& c : cases) {
        ports::SerialPortInfo port;
        port.kind = ports::PortKind::UsbSerial;
        port.node = "COM12";
        port.driver = "FTDIBUS";
        port.latencyMs = c.latencyMs;
        const std::string text = FindingsText(PortLatencyFindings({port}));
        SCOPED_TRACE(c.latencyMs ? std::to_string(*c.latencyMs) + " ms" : "no timer");
        if (!c.named) {
            EXPECT_EQ(text, "");
            continue;
        }
        const std::string ms = std::to_string(*c.latencyMs) + " ms";
        EXPECT_EQ(text.rfind("- the latency timer of COM12 is " + ms, 0), 0u) << text;
        EXPECT_NE(text.find("\n  Fix: the port's Advanced settings in Device Manager"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("udev"), std::string::npos) << text;
    }
}

// The names of the spool files now in the temporary directory.
int SpoolFilesInTemp() {
    char dir[MAX_PATH + 1];
    if (::GetTempPathA(sizeof dir, dir) == 0)
        return -1;
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((std::string(dir) + "tvw*.tmp").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do ++count;
    while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return count;
}

TEST(Win32SpoolFile, LivesInTheTemporaryDirectoryUntilClosed) {
    const int before = SpoolFilesInTemp();
    std::FILE* spool = OpenSpoolFile();
    ASSERT_NE(spool, nullptr);
    EXPECT_EQ(SpoolFilesInTemp(), before + 1);
    ASSERT_GE(std::fputs("line 3: warning\n", spool), 0);
    std::rewind(spool);
    char text[32] = {};
    ASSERT_NE(std::fgets(text, sizeof text, spool), nullptr);
    EXPECT_STREQ(text, "line 3: warning\n");  // binary: no line end added
    std::fclose(spool);
    EXPECT_EQ(SpoolFilesInTemp(), before);
}

}  // namespace
}  // namespace tervolt::cli
