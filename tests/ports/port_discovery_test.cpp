// SPDX-License-Identifier: GPL-2.0-or-later
// The plain logic of discovery: which ttys count, the numbering order, how
// ports are described and listed, and where a port name leads.

#include <gtest/gtest.h>

#include "ports/port_discovery.h"
#include "ports/port_lookup.h"
#include "ports/port_monitor.h"
#include "ports/port_name.h"
#include "ports/system_console.h"
#include "tests/settings/temp_dir.h"

namespace tervolt {
namespace {

ports::SerialPortInfo Port(ports::PortKind kind, std::string node, std::string byId = {}) {
    ports::SerialPortInfo port;
    port.kind = kind;
    port.node = std::move(node);
    port.byId = std::move(byId);
    return port;
}

ports::SerialPortInfo Ftdi() {
    ports::SerialPortInfo port =
        Port(ports::PortKind::UsbSerial, "/dev/ttyUSB0",
             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    port.driver = "ftdi_sio";
    port.vendorId = "0403";
    port.productId = "6001";
    port.manufacturer = "FTDI";
    port.product = "FT232R USB UART";
    port.serial = "A50285BI";
    port.latencyMs = 16;
    return port;
}

ports::SerialPortInfo Uart(std::string node) {
    ports::SerialPortInfo port = Port(ports::PortKind::OnBoard, std::move(node));
    port.driver = "serial";
    return port;
}

// Outside a device test bed the tests are built with a discovery that finds
// nothing, so no port name can lead one of them to this machine's own
// serial ports.
TEST(PortDiscovery, TestsOutsideABedFindNoPorts) {
    EXPECT_TRUE(ports::DiscoverSerialPorts().empty());
    ports::PortMonitor monitor;
    EXPECT_EQ(monitor.Fd(), -1);
    EXPECT_FALSE(monitor.TakeChanges());
}

TEST(PortDiscovery, WhichTtysArePorts) {
    const struct {
        const char* name;
        std::optional<ports::PortKind> kind;
    } cases[] = {
        {.name = "ttyS0", .kind = ports::PortKind::OnBoard},
        {.name = "ttyS31", .kind = ports::PortKind::OnBoard},
        {.name = "ttyUSB0", .kind = ports::PortKind::UsbSerial},
        {.name = "ttyUSB12", .kind = ports::PortKind::UsbSerial},
        {.name = "ttyACM3", .kind = ports::PortKind::Acm},
        {.name = "tty", .kind = std::nullopt},
        {.name = "tty0", .kind = std::nullopt},
        {.name = "tty63", .kind = std::nullopt},
        {.name = "ttyS", .kind = std::nullopt},
        {.name = "ttySx", .kind = std::nullopt},
        {.name = "ttyp0", .kind = std::nullopt},
        {.name = "ptyp0", .kind = std::nullopt},
        {.name = "ptmx", .kind = std::nullopt},
        {.name = "console", .kind = std::nullopt},
        {.name = "ttyUSB0x", .kind = std::nullopt},
        {.name = "ttyACM", .kind = std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ports::KindOfTtyName(c.name), c.kind) << c.name;
}

TEST(PortDiscovery, AUartIsThereOnlyWhenItsDriverNamesAType) {
    const struct {
        const char* type;
        bool real;
    } cases[] = {
        {.type = nullptr, .real = false}, {.type = "", .real = false},
        {.type = "0", .real = false},     {.type = "0\n", .real = false},
        {.type = "4", .real = true},      {.type = "4\n", .real = true},
        {.type = "16\n", .real = true},   {.type = "x", .real = false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ports::ReportsUartType(c.type), c.real) << (c.type ? c.type : "(none)");
}

TEST(PortDiscovery, ByIdLinkAmongOthers) {
    EXPECT_EQ(ports::ByIdLink({}), "");
    EXPECT_EQ(ports::ByIdLink({"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                               "/dev/serial/by-id/usb-FTDI_X-if00-port0"}),
              "/dev/serial/by-id/usb-FTDI_X-if00-port0");
    EXPECT_EQ(ports::ByIdLink({"/dev/serial/by-id/"}), "");
}

TEST(PortDiscovery, NumberingOrder) {
    std::vector<ports::SerialPortInfo> ports = {
        Port(ports::PortKind::UsbSerial, "/dev/ttyUSB0",
             "/dev/serial/by-id/usb-Silicon_Labs-if00-port0"),
        Port(ports::PortKind::UsbSerial, "/dev/ttyUSB3"),
        Uart("/dev/ttyS10"),
        Port(ports::PortKind::Acm, "/dev/ttyACM0", "/dev/serial/by-id/usb-Arduino-if00"),
        Port(ports::PortKind::UsbSerial, "/dev/ttyUSB2"),
        Uart("/dev/ttyS2"),
        Port(ports::PortKind::UsbSerial, "/dev/ttyUSB1",
             "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"),
    };
    ports::OrderForNumbering(ports);
    std::vector<std::string> nodes;
    for (const auto& p : ports) nodes.push_back(p.node);
    // On-board by number, adapters by by-id name, those without one last.
    EXPECT_EQ(nodes,
              (std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB1", "/dev/ttyACM0",
                                        "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB3"}));
}

TEST(PortDiscovery, DescriptionsAndFoundList) {
    ports::SerialPortInfo bare = Port(ports::PortKind::Acm, "/dev/ttyACM0");
    EXPECT_EQ(ports::DescribePort(Ftdi()), "/dev/ttyUSB0, FT232R USB UART, serial A50285BI");
    EXPECT_EQ(ports::DescribePort(Uart("/dev/ttyS0")), "/dev/ttyS0, serial");
    EXPECT_EQ(ports::DescribePort(bare), "/dev/ttyACM0");

    EXPECT_EQ(ports::FoundList({}), "none found");
    EXPECT_EQ(ports::FoundList({Ftdi(), Uart("/dev/ttyS0")}),
              "2 found: COM1 /dev/ttyUSB0 FT232R USB UART, COM2 /dev/ttyS0 serial");
    // Past COM6 a port has no name of its own, only its node.
    const std::vector<ports::SerialPortInfo> seven(7, bare);
    EXPECT_TRUE(ports::FoundList(seven).ends_with(", COM6 /dev/ttyACM0, /dev/ttyACM0"))
        << FoundList(seven);
}

// The kernel's console list names whole ttys: ttyS1 is not ttyS10.
TEST(PortDiscovery, TheConsoleIsTheTtyTheListNamesWhole) {
    const struct {
        const char* active;
        const char* name;
        bool console;
    } cases[] = {
        {.active = "tty0 ttyS1", .name = "ttyS1", .console = true},
        {.active = "ttyS1\n", .name = "ttyS1", .console = true},
        {.active = "\tttyUSB0  tty0\n", .name = "ttyUSB0", .console = true},
        {.active = "tty0 ttyS10", .name = "ttyS1", .console = false},
        {.active = "ttyS10\n", .name = "ttyS1", .console = false},
        {.active = "tty0 ttyS1", .name = "ttyS10", .console = false},
        {.active = "tty0 xttyS1", .name = "ttyS1", .console = false},
        {.active = "tty0", .name = "tty", .console = false},
        {.active = "", .name = "ttyS0", .console = false},
        {.active = " \n", .name = "ttyS0", .console = false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ports::IsActiveConsole(c.active, c.name), c.console)
            << "\"" << c.active << "\" " << c.name;
}

// A port named by a link udev made for it is known as itself: described
// by what it calls itself, whichever link names it.
TEST(PortDiscovery, APortNamedByItsLinkIsDescribedAsItself) {
    ports::SerialPortInfo ftdi = Ftdi();
    ftdi.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";
    const std::vector<ports::SerialPortInfo> ports{Uart("/dev/ttyS0"), ftdi};
    for (const std::string& name : {ftdi.node, ftdi.byId, ftdi.byPath}) {
        ASSERT_NE(ports::FindPort(name, ports), nullptr) << name;
        EXPECT_EQ(ports::FindPort(name, ports)->node, "/dev/ttyUSB0") << name;
        EXPECT_EQ(ports::DescribeDevice(name, ports), name + " (FT232R USB UART, A50285BI)");
    }
    EXPECT_EQ(ports::FindPort("/dev/serial/by-id/usb-other-if00-port0", ports), nullptr);
    EXPECT_EQ(ports::DescribeDevice("/tmp/ttyPIC0", ports), "/tmp/ttyPIC0");
    // A port without links is never found by an empty name.
    EXPECT_EQ(ports::FindPort("", {Uart("/dev/ttyS0")}), nullptr);
}

TEST(PortDiscovery, TableColumnsLineUp) {
    const std::string table = ports::FormatPortTable({Uart("/dev/ttyS0"), Ftdi()});
    EXPECT_EQ(table,
              "DEVICE        DRIVER    ID         MANUFACTURER  PRODUCT          SERIAL    "
              "LATENCY  BY-ID\n"
              "/dev/ttyS0    serial    -          -             -                -         "
              "-        -\n"
              "/dev/ttyUSB0  ftdi_sio  0403:6001  FTDI          FT232R USB UART  A50285BI  "
              "16 ms    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n");
    EXPECT_EQ(ports::FormatPortTable({}),
              "DEVICE  DRIVER  ID  MANUFACTURER  PRODUCT  SERIAL  LATENCY  BY-ID\n");
}

// The one reading of "COMn" that the six choices, the command line's
// refusals and the Windows device names all come from.
TEST(PortLookup, ComNamesInAnyCase) {
    const struct {
        const char* name;
        int number;    // one of the six
        bool spelled;  // COM and digits, refused as a name on POSIX
        bool device;   // a Windows COM device name
    } cases[] = {
        {.name = "COM1", .number = 1, .spelled = true, .device = true},
        {.name = "com6", .number = 6, .spelled = true, .device = true},
        {.name = "Com3", .number = 3, .spelled = true, .device = true},
        {.name = "COM0", .number = 0, .spelled = true, .device = false},
        {.name = "COM7", .number = 0, .spelled = true, .device = true},
        {.name = "COM10", .number = 0, .spelled = true, .device = true},
        {.name = "cOm999", .number = 0, .spelled = true, .device = true},
        {.name = "COM1000", .number = 0, .spelled = true, .device = false},
        {.name = "COM01", .number = 0, .spelled = true, .device = false},
        {.name = "COM", .number = 0, .spelled = false, .device = false},
        {.name = "COM7x", .number = 0, .spelled = false, .device = false},
        {.name = " COM1", .number = 0, .spelled = false, .device = false},
        {.name = "CON1", .number = 0, .spelled = false, .device = false},
        {.name = "ttyS0", .number = 0, .spelled = false, .device = false},
        {.name = "auto", .number = 0, .spelled = false, .device = false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ports::ComNumber(c.name), c.number) << c.name;
        EXPECT_EQ(ports::IsComSpelling(c.name), c.spelled) << c.name;
        EXPECT_EQ(ports::IsComDeviceName(c.name), c.device) << c.name;
    }
}

TEST(PortLookup, WhereANameLeads) {
    const std::vector<ports::SerialPortInfo> uartAndFtdi = {Uart("/dev/ttyS0"), Ftdi()};
    const std::vector<ports::SerialPortInfo> ftdiOnly = {Ftdi()};
    const std::optional<std::string> none;
    const std::optional<std::string> mapped = "/tmp/ttyPIC";
    const struct {
        const char* name;
        std::optional<std::string> mapped;
        const std::vector<ports::SerialPortInfo>& found;
        std::optional<std::string> device;
    } cases[] = {
        {.name = "COM1", .mapped = none, .found = ftdiOnly, .device = "/dev/ttyUSB0"},
        {.name = "com1", .mapped = none, .found = ftdiOnly, .device = "/dev/ttyUSB0"},
        {.name = "COM2", .mapped = none, .found = uartAndFtdi, .device = "/dev/ttyUSB0"},
        // The settings file wins,
        {.name = "COM1", .mapped = mapped, .found = ftdiOnly, .device = "/tmp/ttyPIC"},
        // even with nothing found.
        {.name = "COM6", .mapped = mapped, .found = {}, .device = "/tmp/ttyPIC"},
        {.name = "COM2", .mapped = none, .found = ftdiOnly, .device = std::nullopt},
        {.name = "COM1", .mapped = none, .found = {}, .device = std::nullopt},
        // On-board ports never count.
        {.name = "auto", .mapped = none, .found = uartAndFtdi, .device = "/dev/ttyUSB0"},
        {.name = "AUTO", .mapped = mapped, .found = ftdiOnly, .device = "/dev/ttyUSB0"},
        {.name = "auto", .mapped = none, .found = {Uart("/dev/ttyS0")}, .device = std::nullopt},
        {.name = "auto", .mapped = none, .found = {Ftdi(), Ftdi()}, .device = std::nullopt},
        {.name = "ttyUSB7", .mapped = none, .found = {}, .device = "/dev/ttyUSB7"},
        {.name = "/tmp/pty", .mapped = none, .found = ftdiOnly, .device = "/tmp/pty"},
    };
    for (const auto& c : cases) {
        const base::Result<std::string> lookup = ports::LookUpPort(c.name, c.mapped, c.found);
        EXPECT_EQ(lookup ? std::optional(*lookup) : std::nullopt, c.device) << c.name;
        if (!lookup) {
            EXPECT_FALSE(lookup.error().reason.empty()) << c.name;
        }
    }
}

TEST(PortLookup, RefusalsListWhatIsThere) {
    const std::optional<std::string> none;
    EXPECT_EQ(ports::LookUpPort("com3", none, {Ftdi(), Uart("/dev/ttyS0")}).error().reason,
              "COM3: no such port (2 found: COM1 /dev/ttyUSB0 FT232R USB UART, COM2 /dev/ttyS0 "
              "serial)");
    EXPECT_EQ(ports::LookUpPort("COM1", none, {}).error().reason,
              "COM1: no such port (none found)");
    EXPECT_EQ(ports::LookUpPort("auto", none, {Uart("/dev/ttyS0")}).error().reason,
              "auto: no USB or ACM adapter (1 found: COM1 /dev/ttyS0 serial)");
    EXPECT_EQ(ports::LookUpPort("auto", none, {Ftdi(), Ftdi()}).error().reason,
              "auto: 2 adapters, name one with --port (2 found: COM1 /dev/ttyUSB0 FT232R USB "
              "UART, COM2 /dev/ttyUSB0 FT232R USB UART)");
}

TEST(PortLookup, WhatEachComNameLeadsTo) {
    const std::vector<ports::SerialPortInfo> found = {Ftdi()};
    EXPECT_EQ(ports::DescribeComPort(1, std::nullopt, found),
              "COM1: /dev/ttyUSB0, FT232R USB UART, serial A50285BI");
    EXPECT_EQ(ports::DescribeComPort(2, std::nullopt, found), "no device");
    EXPECT_EQ(ports::DescribeComPort(2, "/tmp/ttyPIC", found), "COM2: /tmp/ttyPIC");
    // A mapping to a node that was found still says what is behind it.
    EXPECT_EQ(ports::DescribeComPort(3, "/dev/ttyUSB0", found),
              "COM3: /dev/ttyUSB0, FT232R USB UART, serial A50285BI");
}

// What Windows says of a COM port, read as Linux shows it: real hardware
// and instance ids of FTDI, CH340, CP210x and CDC-ACM devices.
TEST(WindowsDeviceIds, UsbIdsAndSerialNumbers) {
    const struct {
        const char* hardwareId;
        const char* instanceId;
        std::optional<ports::UsbIds> ids;
        const char* serial;
    } cases[] = {
        {.hardwareId = "USB\\VID_0403&PID_6001&REV_0600",
         .instanceId = "USB\\VID_0403&PID_6001\\A50285BI",
         .ids = ports::UsbIds{"0403", "6001"},
         .serial = "A50285BI"},
        // FTDI's own bus: the serial number with the channel letter after it.
        {.hardwareId = "FTDIBUS\\COMPORT&VID_0403&PID_6001",
         .instanceId = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
         .ids = ports::UsbIds{"0403", "6001"},
         .serial = "A50285BI"},
        {.hardwareId = "FTDIBUS\\COMPORT&VID_0403&PID_6010",
         .instanceId = "FTDIBUS\\VID_0403+PID_6010+FT4ZQ3B5B\\0000",
         .ids = ports::UsbIds{"0403", "6010"},
         .serial = "FT4ZQ3B5"},
        // A CH340 has no serial number: Windows makes the instance up.
        {.hardwareId = "USB\\VID_1A86&PID_7523&REV_0264",
         .instanceId = "USB\\VID_1A86&PID_7523\\5&2B2D8E0&0&2",
         .ids = ports::UsbIds{"1a86", "7523"},
         .serial = ""},
        {.hardwareId = "USB\\VID_10C4&PID_EA60&REV_0100",
         .instanceId = "USB\\VID_10C4&PID_EA60\\0001",
         .ids = ports::UsbIds{"10c4", "ea60"},
         .serial = "0001"},
        // One interface of a composite device: its instance is made up too.
        {.hardwareId = "USB\\VID_2E8A&PID_000A&REV_0100&MI_00",
         .instanceId = "USB\\VID_2E8A&PID_000A&MI_00\\6&1F2C4B7&0&0000",
         .ids = ports::UsbIds{"2e8a", "000a"},
         .serial = ""},
        // An on-board UART and a Bluetooth link: no USB device behind them.
        {.hardwareId = "ACPI\\PNP0501",
         .instanceId = "ACPI\\PNP0501\\0",
         .ids = std::nullopt,
         .serial = ""},
        {.hardwareId = "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002",
         .instanceId = "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1A2B",
         .ids = std::nullopt,
         .serial = ""},
        {.hardwareId = "USB\\VID_04&PID_6001", .instanceId = "", .ids = std::nullopt, .serial = ""},
        {.hardwareId = "",
         .instanceId = "USB\\VID_0403&PID_6001",
         .ids = std::nullopt,
         .serial = ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ports::UsbIdsOfHardwareId(c.hardwareId), c.ids) << c.hardwareId;
        EXPECT_EQ(ports::SerialOfInstanceId(c.instanceId), c.serial) << c.instanceId;
    }
}

TEST(WindowsDeviceIds, NamesWithoutWhatTheListingShowsApart) {
    EXPECT_EQ(ports::WithoutComSuffix("USB Serial Port (COM7)", "COM7"), "USB Serial Port");
    EXPECT_EQ(ports::WithoutComSuffix("USB-SERIAL CH340 (com12)", "COM12"), "USB-SERIAL CH340");
    EXPECT_EQ(ports::WithoutComSuffix("Communications Port (COM1)", "COM11"),
              "Communications Port (COM1)");
    EXPECT_EQ(ports::WithoutComSuffix("(COM3)", "COM3"), "(COM3)");
    EXPECT_EQ(ports::DriverOfSerialCommName("\\Device\\Serial0"), "Serial");
    EXPECT_EQ(ports::DriverOfSerialCommName("\\Device\\VCP12"), "VCP");
    EXPECT_EQ(ports::DriverOfSerialCommName("\\Device\\"), "");
    EXPECT_EQ(ports::DriverOfSerialCommName("Serial0"), "");
}

// Where the port is a COM device itself, no numbered alias is put before it.
TEST(WindowsDeviceIds, FoundListNamesComPortsOnce) {
    ports::SerialPortInfo adapter = Ftdi();
    adapter.node = "COM7";
    adapter.byId.clear();
    ports::SerialPortInfo uart = Uart("COM1");
    EXPECT_EQ(ports::FoundList({uart, adapter}), "2 found: COM1 serial, COM7 FT232R USB UART");
}

// A device named by its path is the console when the kernel's list names
// it, by the name given or where its links lead. A fake sysfs holds the
// list; no device is opened, and the only link followed leads to /dev/null,
// which every system has.
TEST(SystemConsole, NamedByItsPathOrByALinkToIt) {
    test::TempDir sysfs;
    std::filesystem::create_directories(sysfs / "class/tty/console");
    test::WriteFile(sysfs / "class/tty/console/active", "tty0 ttyS1 null\n");
    std::filesystem::create_symlink("/dev/null", sysfs / "link-to-null");
    std::filesystem::create_symlink("link-to-null", sysfs / "link-to-link");
    const struct {
        std::string device;
        std::optional<std::string> console;
    } cases[] = {
        {.device = "/dev/ttyS1", .console = "ttyS1"},
        {.device = "/dev//ttyS1", .console = "ttyS1"},
        {.device = "/dev/tty0", .console = "tty0"},
        {.device = "/dev/console", .console = "console"},
        {.device = sysfs / "link-to-null", .console = "null"},
        {.device = sysfs / "link-to-link", .console = "null"},
        {.device = "/dev/ttyS10", .console = std::nullopt},
        {.device = "/dev/ttyUSB0", .console = std::nullopt},
        {.device = "/dev/serial/ttyS1", .console = std::nullopt},  // not the node
        {.device = "/tmp/ttyS1", .console = std::nullopt},
        {.device = "/dev/pts/3", .console = std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ports::SystemConsoleName(c.device, sysfs.Dir()), c.console) << c.device;

    // A system that lists no console has none; /dev/console is one all the same.
    test::TempDir bare;
    EXPECT_EQ(ports::SystemConsoleName("/dev/ttyS1", bare.Dir()), std::nullopt);
    EXPECT_EQ(ports::SystemConsoleName("/dev/console", bare.Dir()), "console");
}

}  // namespace
}  // namespace tervolt
