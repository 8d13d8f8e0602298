// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery against a test bed that holds what a user's machine may have:
// the four adapter families, one real on-board UART and the placeholders of
// the others. Also the monitor that tells the window when that changes.

#include <gtest/gtest.h>
#include <poll.h>

#include "ports/port_discovery.h"
#include "ports/port_monitor.h"
#include "tests/support/test_bed.h"

namespace tervolt {
namespace {

using test::TestBed;

// Each result is compared with one row of a table, matched by position, so this checks the
// numbering order as well as the fields. The by-id names decide that order: a digit sorts before
// letters, so the CH340's 1a86 comes first, then FTDI, Raspberry Pi and Silicon Labs, although
// ttyUSB0 was added before ttyUSB1.
TEST(Discovery, ListsEveryAdapterAndOnlyTheRealUart) {
    TestBed bed(1);
    bed.Add(test::Ft232r("ttyUSB0"));
    bed.Add(test::Ch340("ttyUSB1"));
    bed.Add(test::Cp2102("ttyUSB2"));
    bed.Add(test::CdcAcm("ttyACM0"));

    const auto ports = ports::DiscoverSerialPorts();
    struct Expected {
        const char* node;
        ports::PortKind kind;
        const char* driver;
        const char* vendor;
        const char* product;
        const char* manufacturer;
        const char* name;
        const char* serial;
        std::optional<int> latency;
    };
    // On-board first; the adapters in the order of their by-id names.
    const Expected expected[] = {
        {.node = "/dev/ttyS0",
         .kind = ports::PortKind::OnBoard,
         .driver = "serial",
         .vendor = "",
         .product = "",
         .manufacturer = "",
         .name = "",
         .serial = "",
         .latency = std::nullopt},
        {.node = "/dev/ttyUSB1",
         .kind = ports::PortKind::UsbSerial,
         .driver = "ch341",
         .vendor = "1a86",
         .product = "7523",
         .manufacturer = "",
         .name = "USB Serial",
         .serial = "",
         .latency = std::nullopt},
        {.node = "/dev/ttyUSB0",
         .kind = ports::PortKind::UsbSerial,
         .driver = "ftdi_sio",
         .vendor = "0403",
         .product = "6001",
         .manufacturer = "FTDI",
         .name = "FT232R USB UART",
         .serial = "A50285BI",
         .latency = 16},
        {.node = "/dev/ttyACM0",
         .kind = ports::PortKind::Acm,
         .driver = "cdc_acm",
         .vendor = "2e8a",
         .product = "000a",
         .manufacturer = "Raspberry Pi",
         .name = "Pico",
         .serial = "E6614C311B7C8A2F",
         .latency = std::nullopt},
        {.node = "/dev/ttyUSB2",
         .kind = ports::PortKind::UsbSerial,
         .driver = "cp210x",
         .vendor = "10c4",
         .product = "ea60",
         .manufacturer = "Silicon Labs",
         .name = "CP2102 USB to UART Bridge Controller",
         .serial = "0001",
         .latency = std::nullopt},
    };
    // Must stop the test on a mismatch: the loop runs to ports.size() and indexes expected with
    // it, so a longer list would read past the table.
    ASSERT_EQ(ports.size(), std::size(expected)) << ports::FormatPortTable(ports);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(ports[i].node);
        const Expected& e = expected[i];
        EXPECT_EQ(ports[i].node, e.node);
        EXPECT_EQ(ports[i].kind, e.kind);
        EXPECT_EQ(ports[i].driver, e.driver);
        EXPECT_EQ(ports[i].vendorId, e.vendor);
        // In the table, product is the USB product id and name is the text the device gives for
        // itself, hence the crossed names here and two lines down.
        EXPECT_EQ(ports[i].productId, e.product);
        EXPECT_EQ(ports[i].manufacturer, e.manufacturer);
        EXPECT_EQ(ports[i].product, e.name);
        EXPECT_EQ(ports[i].serial, e.serial);
        // Both sides are optional, so a port without a latency timer has to report no value at
        // all, not 0.
        EXPECT_EQ(ports[i].latencyMs, e.latency);
    }
    // The UART has no by-id link. A usb-serial adapter's link ends in -port0, while a CDC-ACM one
    // stops at the interface, -if00.
    EXPECT_EQ(ports[0].byId, "");
    EXPECT_EQ(ports[2].byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(ports[3].byId, "/dev/serial/by-id/usb-Raspberry_Pi_Pico_E6614C311B7C8A2F-if00");
}

TEST(Discovery, PlaceholderUartsAloneAreNoPorts) {
    TestBed bed;
    EXPECT_TRUE(ports::DiscoverSerialPorts().empty());
}

// The checks go by product text, not by node: in the second pass the FT232R is ttyUSB1 and must
// still come first, because FTDI sorts before Silicon Labs.
TEST(Discovery, AnAdapterKeepsItsNumberWhateverNodeItGets) {
    // The same two adapters enumerated the other way round by the kernel.
    for (const bool ftdiFirst : {true, false}) {
        TestBed bed;
        bed.Add(test::Ft232r(ftdiFirst ? "ttyUSB0" : "ttyUSB1"));
        bed.Add(test::Cp2102(ftdiFirst ? "ttyUSB1" : "ttyUSB0"));
        const auto ports = ports::DiscoverSerialPorts();
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0].product, "FT232R USB UART");
        EXPECT_EQ(ports[1].product, "CP2102 USB to UART Bridge Controller");
    }
}

// Waits up to two seconds for fd to become readable; a timeout (0) and a failed poll (-1) both
// give false. Nothing is read here, so the event stays pending for TakeChanges.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
}

TEST(Monitor, ReportsAnAdapterPluggedAndPulled) {
    TestBed bed;
    ports::PortMonitor monitor;
    // poll skips a negative descriptor, so without this check a monitor that failed to start would
    // only show up as a timeout.
    ASSERT_GE(monitor.Fd(), 0);
    // Nothing may be pending yet, or the report below could not be put down to the plug.
    EXPECT_FALSE(monitor.TakeChanges());

    const std::string added = bed.Add(test::Ft232r());
    ASSERT_TRUE(Readable(monitor.Fd()));
    EXPECT_TRUE(monitor.TakeChanges());
    EXPECT_EQ(ports::DiscoverSerialPorts().size(), 1u);
    EXPECT_FALSE(monitor.TakeChanges()) << "one plug, one report";

    bed.Remove(added);
    // This wait proves something only because the plug's event was already taken; a leftover one
    // would make the descriptor readable without the pull.
    ASSERT_TRUE(Readable(monitor.Fd()));
    EXPECT_TRUE(monitor.TakeChanges());
    EXPECT_TRUE(ports::DiscoverSerialPorts().empty());
}

}  // namespace
}  // namespace tervolt
