// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli in a device test bed: --list-ports, and --port auto with one,
// none and two adapters. The program runs as a child, which inherits the
// bed through the environment.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/child_process.h"
#include "tests/support/test_bed.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using test::TempDir;
using test::TestBed;

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

// Takes args by value so the program's path can go in front as argv[0] without touching the
// caller's list. The child runs in cwd, so a tervolt.ini written there beforehand is the one in
// effect. The false leaves separateErrors off, which is why the tests look for diagnostics in
// run.output. A run may take 30 seconds at most.
test::RunResult Cli(const TempDir& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), test::CliPath());
    return test::RunToEnd({args, cwd.Path(), false}, std::chrono::seconds(30));
}

// getline drops each newline but keeps empty lines as empty strings, and a newline at the very end
// adds no extra element. "a\n\nb\n" gives "a", "" and "b"; the exact comparison of the lines below
// the table relies on that.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Adapters are added in the order ttyUSB0, ttyUSB1, ttyUSB2, ttyACM0, while the table is expected
// in numbering order, so a listing that just followed node names or plug order would fail here.
TEST(ListPorts, TableThenWhatEachComNameLeadsTo) {
    TestBed bed(1);
    bed.Add(test::Ft232r("ttyUSB0"));
    bed.Add(test::Ch340("ttyUSB1"));
    bed.Add(test::Cp2102("ttyUSB2"));
    bed.Add(test::CdcAcm("ttyACM0"));
    TempDir dir;
    // A name from the settings that no discovered port has: the five ports found take COM1 to
    // COM5, and COM6 must follow them with only its path.
    dir.Write("tervolt.ini", "[Ports]\r\nCOM6=/tmp/ttyPIC\r\n");

    const auto run = Cli(dir, {"--list-ports"});
    ASSERT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, 0);
    const auto lines = Lines(run.output);
    // Stops the test before any fixed index is used: the table's rows are lines[1] to lines[5],
    // and begin() + 6 further down needs those lines to exist.
    ASSERT_GE(lines.size(), 14u) << run.output;

    // The table: a header, then the ports in numbering order, every column
    // starting where its heading does.
    const std::string& header = lines[0];
    EXPECT_EQ(header.rfind("DEVICE", 0), 0u) << header;
    // The space after each name makes the match cover the whole device name, so a longer name with
    // the same beginning does not pass.
    const char* const order[] = {"/dev/ttyS0 ", "/dev/ttyUSB1 ", "/dev/ttyUSB0 ", "/dev/ttyACM0 ",
                                 "/dev/ttyUSB2 "};
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(lines[1 + i].rfind(order[i], 0), 0u) << lines[1 + i];
    for (const char* column : {"DRIVER", "ID", "PRODUCT", "SERIAL", "LATENCY", "BY-ID"}) {
        // The two blanks in front keep "ID" from matching inside "BY-ID", and the + 2 steps over
        // them to the heading's first letter. For a missing heading find gives npos, which wraps
        // round to 1 when 2 is added, so the next assertion catches it.
        const auto at = header.find(std::string("  ") + column) + 2;
        ASSERT_GT(at, 2u) << column;
        for (std::size_t row = 1; row <= 5; ++row) {
            // Must hold before the row is indexed at that column; a row that ends early would be
            // read out of range.
            ASSERT_GT(lines[row].size(), at) << lines[row];
            // A blank just before the column and a non-blank in it: the cell starts exactly under
            // its heading. It also means no cell may be left blank, even for the on-board UART,
            // which has no USB data.
            EXPECT_TRUE(lines[row][at - 1] == ' ' && lines[row][at] != ' ')
                << column << " in " << lines[row];
        }
    }
    // Row numbers follow the order array: order[2], the FT232R, is lines[3], the CH340 is
    // lines[2], the Pico lines[4] and the CP2102 lines[5].
    EXPECT_NE(lines[3].find("ftdi_sio"), std::string::npos);
    EXPECT_NE(lines[3].find("0403:6001"), std::string::npos);
    EXPECT_NE(lines[3].find("16 ms"), std::string::npos);
    EXPECT_NE(lines[3].find("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
              std::string::npos);
    EXPECT_NE(lines[2].find("1a86:7523"), std::string::npos);
    EXPECT_NE(lines[4].find("cdc_acm"), std::string::npos);
    EXPECT_NE(lines[5].find("CP2102 USB to UART Bridge Controller"), std::string::npos);

    // The shell's completion takes the first word of each line that starts
    // with "/" as a device: only the table's rows may.
    std::vector<std::string> devices;
    // Does what the completion does. The COM lines and the latency hint contain device paths too,
    // but they start with other letters and so add nothing to the list.
    for (const auto& line : lines)
        if (!line.empty() && line[0] == '/')
            devices.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB0",
                                                 "/dev/ttyACM0", "/dev/ttyUSB2"}));

    // Skips the header and five rows, so the first expected entry is the blank line after the
    // table. The rest is compared whole: a part a port lacks is left out together with its comma,
    // as the CH340's serial is, and only the FTDI adapter gets a latency hint.
    const std::vector<std::string> below(lines.begin() + 6, lines.end());
    EXPECT_EQ(below, (std::vector<std::string>{
                         "",
                         "COM1: /dev/ttyS0, serial",
                         "COM2: /dev/ttyUSB1, USB Serial",
                         "COM3: /dev/ttyUSB0, FT232R USB UART, serial A50285BI",
                         "COM4: /dev/ttyACM0, Pico, serial E6614C311B7C8A2F",
                         "COM5: /dev/ttyUSB2, CP2102 USB to UART Bridge Controller, serial 0001",
                         "COM6: /tmp/ttyPIC",
                         "",
                         "Latency timer of /dev/ttyUSB0: 16 ms, up to that much lost per "
                         "exchange; a udev rule can set it to 1 ms",
                     }));
}

// A bed made without a count has no real UART, only placeholders. An empty list is still a
// successful run, and COM1 is still reported, as having no device.
TEST(ListPorts, NothingFound) {
    TestBed bed;
    TempDir dir;
    const auto run = Cli(dir, {"--list-ports"});
    EXPECT_EQ(run.end.status, 0);
    EXPECT_EQ(run.output.rfind("No serial ports found.\n\nCOM1: no device\n", 0), 0u) << run.output;
}

// A bed node is a pseudo-terminal that refuses the serial settings, so a
// download through it ends at the open; the reason line names the device
// the port name led to.
// A user with one adapter plugged in and no settings file.
TEST(PortOption, OneAdapterAndNoSettingsDownloadsByAutoOrComOne) {
    TestBed bed;
    bed.Add(test::Ft232r());
    sim::VirtualTarget target;
    bed.WireTo("ttyUSB0", target.DevicePath());
    TempDir dir;
    for (const char* port : {"auto", "COM1", "com1"}) {
        target.ClearRecord();
        const auto run = Cli(dir, {"--port", port, "--no-eeprom", kExample});
        EXPECT_EQ(run.end.status, 0) << port << ":\n" << run.output;
        EXPECT_NE(run.output.find("All OK !"), std::string::npos) << port;
        EXPECT_EQ(target.WritePackets().size(), 5u) << port;
        EXPECT_EQ(target.EndCount(), 1u) << port;
    }
}

// The bed's nodes are not wired to a target here, so even the case with one adapter ends with
// status 1. What tells the cases apart is the diagnostic: a device path shows that auto made its
// choice, while text starting with "auto:" shows that it refused.
TEST(PortOption, AutoTakesTheOneAdapterAndRefusesNoneOrSeveral) {
    struct Case {
        const char* name;
        int realUarts;
        std::vector<test::UsbAdapter> adapters;
        // For a chosen device the text stops after the colon, so the system's own reason for the
        // failed open is not pinned down.
        std::string after;  // the diagnostic after "Open port error !"
    } cases[] = {
        {.name = "one", .realUarts = 1, .adapters = {test::Ft232r()}, .after = "/dev/ttyUSB0: "},
        {.name = "none",
         .realUarts = 1,
         .adapters = {},
         .after = "auto: no USB or ACM adapter (1 found: COM1 /dev/ttyS0 serial)\n"},
        {.name = "two",
         .realUarts = 0,
         .adapters = {test::Ft232r("ttyUSB0"), test::CdcAcm("ttyACM0")},
         .after =
             "auto: 2 adapters, name one with --port (2 found: COM1 /dev/ttyUSB0 FT232R USB UART, "
             "COM2 /dev/ttyACM0 Pico)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so adapters of the case before are gone. It has to outlive the
        // Cli call, as the child looks for its devices in it.
        TestBed bed(c.realUarts);
        for (const auto& adapter : c.adapters) bed.Add(adapter);
        TempDir dir;
        const auto run = Cli(dir, {"--port", "auto", kExample});
        EXPECT_EQ(run.end.status, 1);
        // The expected text spans the line break, so the diagnostic must come directly after the
        // message and not just somewhere in the output.
        EXPECT_NE(run.output.find("Open port error !\ntervolt-cli: " + c.after), std::string::npos)
            << run.output;
    }
}

// The real UART takes COM1, which makes the adapter COM2. The cases cover a COM name in lower
// case, a kernel name without /dev/, and COM3, one past the last port, whose refusal lists the
// ports there are.
TEST(PortOption, ComNamesAndKernelNamesWithoutSettings) {
    TestBed bed(1);
    bed.Add(test::Ft232r());
    TempDir dir;
    const struct {
        const char* port;
        std::string after;
    } cases[] = {
        {.port = "com2", .after = "/dev/ttyUSB0: "},
        {.port = "ttyUSB0", .after = "/dev/ttyUSB0: "},
        {.port = "COM3",
         .after =
             "COM3: no such port (2 found: COM1 /dev/ttyS0 serial, COM2 /dev/ttyUSB0 FT232R USB "
             "UART)\n"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(dir, {"--port", c.port, kExample});
        EXPECT_EQ(run.end.status, 1) << c.port;
        EXPECT_NE(run.output.find("Open port error !\ntervolt-cli: " + c.after), std::string::npos)
            << c.port << ":\n"
            << run.output;
    }
}

// The kernel's console is listed and marked, but no COM name or "auto"
// leads to it: the numbering goes on with the next port.
TEST(PortOption, TheConsoleIsNeverTakenForAComNameOrAuto) {
    TestBed bed(1);
    // Names two consoles, of which only ttyUSB0 is an adapter in this bed; it must be recognised
    // although it is not the first in the list.
    bed.SetConsole("tty0 ttyUSB0");
    bed.Add(test::Ft232r("ttyUSB0"));
    TempDir dir;
    const auto list = Cli(dir, {"--list-ports"});
    EXPECT_NE(list.output.find("/dev/ttyUSB0 (console)  "), std::string::npos) << list.output;
    // The adapter is in the table, yet COM2 has no device: a console uses up no number.
    EXPECT_NE(list.output.find("\nCOM1: /dev/ttyS0, serial\nCOM2: no device\n"), std::string::npos)
        << list.output;

    const struct {
        const char* port;
        std::string after;
    } cases[] = {
        {.port = "auto",
         .after = "auto: no USB or ACM adapter (2 found: COM1 /dev/ttyS0 serial, /dev/ttyUSB0 "
                  "FT232R USB UART (console))\n"},
        {.port = "COM2",
         .after = "COM2: no such port (2 found: COM1 /dev/ttyS0 serial, /dev/ttyUSB0 FT232R USB "
                  "UART (console))\n"},
    };
    // Both refusals count the console among the 2 found, but show it without a COM name in front,
    // so a user can see why it was not taken.
    for (const auto& c : cases) {
        const auto run = Cli(dir, {"--port", c.port, kExample});
        EXPECT_EQ(run.end.status, 1) << c.port;
        EXPECT_NE(run.output.find("Open port error !\ntervolt-cli: " + c.after), std::string::npos)
            << c.port << ":\n"
            << run.output;
    }
}

// Named by its path, by a kernel name or through [Ports], the console is
// refused before anything is opened, with the reason; the target wired to
// it never hears a probe. (A bed's by-id links lead into the bed's own
// directory, not to /dev: links are followed in the ports' own tests.)
TEST(PortOption, TheConsoleNamedByItsPathIsRefusedWithTheReason) {
    TestBed bed(1);
    bed.SetConsole("tty0 ttyUSB0");
    const test::UsbAdapter adapter = test::Ft232r("ttyUSB0");
    sim::VirtualTarget target;
    bed.Plug(adapter, target.DevicePath());
    TempDir dir;
    dir.Write("tervolt.ini", "[Ports]\nCOM1=/dev/ttyUSB0\n");
    const std::string why =
        ": the system's console (kernel messages and a login prompt use "
        "that line)\n";
    const struct {
        std::vector<std::string> args;
        std::string device;  // as the reason names it
    } cases[] = {
        {.args = {"--port", "/dev/ttyUSB0"}, .device = "/dev/ttyUSB0"},
        {.args = {"--port", "ttyUSB0"}, .device = "/dev/ttyUSB0"},
        {.args = {"--port", "COM1"}, .device = "/dev/ttyUSB0"},
        {.args = {"--port", "/dev/ttyUSB0", "--monitor-only"}, .device = "/dev/ttyUSB0"},
        {.args = {"--port", "/dev/ttyUSB0", "--log", dir.File("record.jsonl")},
         .device = "/dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(kExample);
        const auto run = Cli(dir, args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run.end.status, 1);
        EXPECT_NE(run.output.find("tervolt-cli: " + c.device + why), std::string::npos)
            << run.output;
        EXPECT_EQ(target.ProbeCount(), 0u);
    }
}

// The device is named before the reset, with what it calls itself,
// whichever name led there.
TEST(PortOption, TheDeviceIsShownBeforeTheReset) {
    TestBed bed;
    const std::string idPath = bed.NextIdPath();
    bed.Add(test::Ft232r());
    sim::VirtualTarget target;
    bed.WireTo("ttyUSB0", target.DevicePath());
    TempDir dir;
    const std::string byId = TestBed::ByIdName(test::Ft232r());
    const std::string byPath = TestBed::ByPathName(test::Ft232r(), idPath);
    const struct {
        std::string port;
        std::string line;
    } cases[] = {
        {.port = "COM1", .line = "Port: COM1 -> /dev/ttyUSB0 (FT232R USB UART, A50285BI)\n"},
        {.port = "auto", .line = "Port: auto -> /dev/ttyUSB0 (FT232R USB UART, A50285BI)\n"},
        {.port = "/dev/ttyUSB0", .line = "Port: /dev/ttyUSB0 (FT232R USB UART, A50285BI)\n"},
        {.port = byId, .line = "Port: " + byId + " (FT232R USB UART, A50285BI)\n"},
        {.port = byPath, .line = "Port: " + byPath + " (FT232R USB UART, A50285BI)\n"},
    };
    for (const auto& c : cases) {
        const auto run = Cli(dir, {"--port", c.port, "--no-eeprom", kExample});
        EXPECT_EQ(run.end.status, 0) << c.port << ":\n" << run.output;
        const auto line = run.output.find(c.line);
        EXPECT_NE(line, std::string::npos) << c.port << ":\n" << run.output;
        EXPECT_LT(line, run.output.find("Reset\n")) << run.output;
    }
}

}  // namespace
}  // namespace tervolt
