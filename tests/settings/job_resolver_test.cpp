// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's choices turned into a download job: port names through the
// map, speed texts through the integer reading, and the box for each refusal.

#include "settings/job_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervolt {
namespace {

PortMap MapWith(int number, const std::string& device) {
    PortMap map;
    map.Set(number, device);
    return map;
}

DownloadJob Job(const std::string& device, unsigned baud, const std::string& file) {
    return DownloadJob{device, baud, file, {}};
}

SerialPortInfo Found(PortKind kind, const std::string& node) {
    SerialPortInfo port;
    port.kind = kind;
    port.node = node;
    return port;
}

// What a finder hands over: a UART on the board and one adapter.
const std::vector<SerialPortInfo> kUartAndAdapter = {
    Found(PortKind::OnBoard, "/dev/ttyS0"),
    Found(PortKind::UsbSerial, "/dev/ttyUSB0"),
};

PortFinder Finding(std::vector<SerialPortInfo> ports) {
    return [ports] { return ports; };
}

struct ResolveCase {
    const char* name;
    TSetup setup;
    PortMap ports;
    std::vector<SerialPortInfo> found;
    Resolution expected;
};

TEST(Resolve, ChoicesAndPortMapsToJobsAndErrors) {
    const PortMap unmapped;
    const PortMap mapped = MapWith(3, "/tmp/ttyPIC");
    const ResolveError noSuchCom3{
        "Open port error !", "COM3: no such port (2 found: COM1 /dev/ttyS0, COM2 /dev/ttyUSB0)"};
    const std::vector<ResolveCase> cases = {
        // An unmapped name leads to the port of its number.
        {"first port found",
         {"/p/a.hex", "COM1", "19200", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyS0", 19200, "/p/a.hex")},
        {"second port found",
         {"/p/a.hex", "COM2", "2400", 1},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyUSB0", 2400, "/p/a.hex")},
        {"past the ports found", {"f", "COM3", "19200", 0}, unmapped, kUartAndAdapter, noSuchCom3},
        {"nothing found",
         {"f", "COM6", "19200", 0},
         unmapped,
         {},
         ResolveError{"Open port error !", "COM6: no such port (none found)"}},
        // A "Ports" entry wins over what is found.
        {"mapped port",
         {"/p/a.hex", "COM3", "56000", 0},
         mapped,
         kUartAndAdapter,
         Job("/tmp/ttyPIC", 56000, "/p/a.hex")},
        {"mapped with nothing found",
         {"/p/a.hex", "COM3", "56000", 0},
         mapped,
         {},
         Job("/tmp/ttyPIC", 56000, "/p/a.hex")},
        {"unmapped beside it",
         {"/p/a.hex", "COM2", "9600", 0},
         mapped,
         kUartAndAdapter,
         Job("/dev/ttyUSB0", 9600, "/p/a.hex")},
        // auto: the one adapter, never an on-board port.
        {"auto",
         {"f", "auto", "19200", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyUSB0", 19200, "f")},
        {"auto without adapter",
         {"f", "auto", "19200", 0},
         unmapped,
         {kUartAndAdapter[0]},
         ResolveError{"Open port error !",
                      "auto: no USB or ACM adapter (1 found: COM1 /dev/ttyS0)"}},
        // The speed is read as any number of the system is.
        {"leading blanks",
         {"f", "COM1", " 56000", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyS0", 56000, "f")},
        {"junk after digits",
         {"f", "COM1", "9600x", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyS0", 9600, "f")},
        {"hexadecimal",
         {"f", "COM1", "$4B00", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyS0", 19200, "f")},
        {"no file yet",
         {"", "COM1", "19200", 0},
         unmapped,
         kUartAndAdapter,
         Job("/dev/ttyS0", 19200, "")},
        // A name that is not one of the port names opens nothing.
        {"COM7",
         {"f", "COM7", "19200", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Open port error !", "COM7: no such port"}},
        {"lower case",
         {"f", "com1", "19200", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Open port error !", "com1: no such port"}},
        {"empty port",
         {"f", "", "19200", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Open port error !", "no port named"}},
        {"device path as port",
         {"f", "/dev/ttyUSB0", "19200", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Open port error !", "/dev/ttyUSB0: no such port"}},
        // The port is looked at before the speed.
        {"both wrong", {"f", "COM3", "fast", 0}, unmapped, kUartAndAdapter, noSuchCom3},
        // A speed that does not read as a positive number cannot be set.
        {"words",
         {"f", "COM1", "fast", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Write port parameters error !", ""}},
        {"empty speed",
         {"f", "COM1", "", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Write port parameters error !", ""}},
        {"zero",
         {"f", "COM1", "0", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Write port parameters error !", ""}},
        {"negative",
         {"f", "COM1", "-9600", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Write port parameters error !", ""}},
        {"past 32 bits",
         {"f", "COM1", "$FFFFFFFF", 0},
         unmapped,
         kUartAndAdapter,
         ResolveError{"Write port parameters error !", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resolve(c.setup, c.ports, Finding(c.found)), c.expected);
    }
}

TEST(Resolve, LooksForPortsOnlyForANameTheMapLeavesOut) {
    int asked = 0;
    const PortFinder counting = [&] {
        ++asked;
        return kUartAndAdapter;
    };
    const PortMap mapped = MapWith(1, "/tmp/ttyPIC");
    Resolve({"f", "COM1", "19200", 0}, mapped, counting);
    Resolve({"f", "COM9", "19200", 0}, mapped, counting);
    ResolveOnDevice("/tmp/ttyPIC", {"f", "COM2", "19200", 0});
    EXPECT_EQ(asked, 0);
    Resolve({"f", "COM2", "19200", 0}, mapped, counting);
    Resolve({"f", "auto", "19200", 0}, mapped, counting);
    EXPECT_EQ(asked, 2);
}

TEST(Resolve, DeviceNamedDirectlyNeedsNoPortName) {
    // The port name is not looked at, whatever it says.
    const TSetup setup{"/p/a.hex", "COM9", "38400", 0};
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", setup),
              Resolution(Job("/tmp/ttyPIC", 38400, "/p/a.hex")));
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", {"/p/a.hex", "COM1", "x", 0}),
              Resolution(ResolveError{"Write port parameters error !", ""}));
}

}  // namespace
}  // namespace tervolt
