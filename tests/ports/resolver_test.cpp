// SPDX-License-Identifier: GPL-2.0-or-later
// The resolver against a test bed: an unmapped COMn is the n-th port found,
// auto the one adapter, and a "Ports" entry wins over both.

#include <gtest/gtest.h>

#include "settings/job_resolver.h"
#include "tests/support/test_bed.h"

namespace tervolt {
namespace {

using test::TestBed;

std::string DeviceFor(const std::string& port, const PortMap& ports = {}) {
    const Resolution resolution = Resolve({"/p/a.hex", port, 19200, 0}, ports, DiscoverSerialPorts);
    if (resolution)
        return resolution->device;
    return resolution.error().reason;
}

TEST(ResolveInBed, ComOneWithoutPortsIsTheAdapter) {
    TestBed bed;  // ttyS0..ttyS5 all placeholders
    bed.Add(test::Ft232r());
    EXPECT_EQ(DeviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(DeviceFor("auto"), "/dev/ttyUSB0");
    EXPECT_EQ(DeviceFor("COM2"), "COM2: no such port (1 found: COM1 /dev/ttyUSB0 FT232R USB UART)");
}

TEST(ResolveInBed, OnBoardPortsComeFirstAndAPortsEntryWins) {
    TestBed bed(1);
    bed.Add(test::Ft232r());
    bed.Add(test::CdcAcm());
    EXPECT_EQ(DeviceFor("COM1"), "/dev/ttyS0");
    EXPECT_EQ(DeviceFor("COM2"), "/dev/ttyUSB0");
    EXPECT_EQ(DeviceFor("COM3"), "/dev/ttyACM0");
    EXPECT_EQ(DeviceFor("auto"),
              "auto: 2 adapters, name one with --port (3 found: COM1 /dev/ttyS0 serial, COM2 "
              "/dev/ttyUSB0 FT232R USB UART, COM3 /dev/ttyACM0 Pico)");

    PortMap ports;
    ports.Set(1, TestBed::ByIdName(test::CdcAcm()));
    EXPECT_EQ(DeviceFor("COM1", ports), TestBed::ByIdName(test::CdcAcm()));
    EXPECT_EQ(DeviceFor("COM2", ports), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace tervolt
