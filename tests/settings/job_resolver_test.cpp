// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's choices turned into a download job: port names through the
// map, speed texts through the integer reading, and the box for each refusal.

#include "settings/job_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervolt {
namespace {

// The number is the n of COMn, so 3 gives an entry for COM3 and leaves the other names unmapped.
PortMap MapWith(int number, const std::string& device) {
    PortMap map;
    map.Set(number, device);
    return map;
}

// The last member stays empty in each expected job. The case "second port found" sets eeprom to 1
// and still expects it so, which means Resolve does not carry that choice into the job.
DownloadJob Job(const std::string& device, unsigned baud, const std::string& file) {
    return DownloadJob{device, baud, file, {}};
}

// Fills in only the kind and the node. The refusals therefore list a port as "COM1 /dev/ttyS0",
// with no description after the path.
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

// The finder keeps its own copy of the list and hands out a fresh one at each call, so it stays
// valid after the argument is gone and gives the same answer each time.
PortFinder Finding(std::vector<SerialPortInfo> ports) {
    return [ports] { return ports; };
}

// One call of Resolve with all it depends on. The expected Resolution holds either a job or a
// Refusal, whose first text is the reason and whose second is the message for the box.
struct ResolveCase {
    const char* name;
    tervolt::Setup setup;
    PortMap ports;
    std::vector<SerialPortInfo> found;
    Resolution expected;
};

// Covers the order in which a choice is decided. The port name comes first: a map entry, then the
// ports found by number, or the one adapter for auto. Only once there is a device does the speed
// count, so a setup with both wrong gets the port's refusal.
TEST(Resolve, ChoicesAndPortMapsToJobsAndErrors) {
    const PortMap unmapped;
    // Number 3 is past the two ports found, so a job for COM3 can come only from the map, while
    // COM2 beside it must still lead to the second port found.
    const PortMap mapped = MapWith(3, "/tmp/ttyPIC");
    // Expected by two cases, one with a good speed and one with a bad one. The list in the text
    // numbers the ports in the order the finder gave them, which is also how an unmapped COMn
    // picks its port.
    const Refusal noSuchCom3{"COM3: no such port (2 found: COM1 /dev/ttyS0, COM2 /dev/ttyUSB0)",
                             "Open port error !"};
    // COM6 is still a port name, so its refusal says what was found, here nothing. COM7, "com1"
    // and a device path are not port names, and their refusals carry no list. Among the speeds,
    // "$" starts a hexadecimal number: $4B00 is 4 * 4096 + 11 * 256 = 19200. Digits before junk
    // count, so "9600x" reads as 9600, but "fast" has none and is refused. A refused speed has an
    // empty reason, and only the box text tells what went wrong.
    const std::vector<ResolveCase> cases = {
        // An unmapped name leads to the port of its number.
        {.name = "first port found",
         .setup = {.file = "/p/a.hex", .port = "COM1", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyS0", 19200, "/p/a.hex")},
        {.name = "second port found",
         .setup = {.file = "/p/a.hex", .port = "COM2", .speed = 2400, .eeprom = 1},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyUSB0", 2400, "/p/a.hex")},
        {.name = "past the ports found",
         .setup = {.file = "f", .port = "COM3", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = noSuchCom3},
        {.name = "nothing found",
         .setup = {.file = "f", .port = "COM6", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = {},
         .expected = Refusal{"COM6: no such port (none found)", "Open port error !"}},
        // A "Ports" entry wins over what is found.
        {.name = "mapped port",
         .setup = {.file = "/p/a.hex", .port = "COM3", .speed = 56000, .eeprom = 0},
         .ports = mapped,
         .found = kUartAndAdapter,
         .expected = Job("/tmp/ttyPIC", 56000, "/p/a.hex")},
        {.name = "mapped with nothing found",
         .setup = {.file = "/p/a.hex", .port = "COM3", .speed = 56000, .eeprom = 0},
         .ports = mapped,
         .found = {},
         .expected = Job("/tmp/ttyPIC", 56000, "/p/a.hex")},
        {.name = "unmapped beside it",
         .setup = {.file = "/p/a.hex", .port = "COM2", .speed = 9600, .eeprom = 0},
         .ports = mapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyUSB0", 9600, "/p/a.hex")},
        // auto: the one adapter, never an on-board port.
        {.name = "auto",
         .setup = {.file = "f", .port = "auto", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyUSB0", 19200, "f")},
        {.name = "auto without adapter",
         .setup = {.file = "f", .port = "auto", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = {kUartAndAdapter[0]},
         .expected = Refusal{"auto: no USB or ACM adapter (1 found: COM1 /dev/ttyS0)",
                             "Open port error !"}},
        // The speed is read as any number of the system is.
        {.name = "leading blanks",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed(" 56000"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyS0", 56000, "f")},
        {.name = "junk after digits",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("9600x"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyS0", 9600, "f")},
        {.name = "hexadecimal",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("$4B00"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyS0", 19200, "f")},
        {.name = "no file yet",
         .setup = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Job("/dev/ttyS0", 19200, "")},
        // A name that is not one of the port names opens nothing.
        {.name = "COM7",
         .setup = {.file = "f", .port = "COM7", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"COM7: no such port", "Open port error !"}},
        {.name = "lower case",
         .setup = {.file = "f", .port = "com1", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"com1: no such port", "Open port error !"}},
        {.name = "empty port",
         .setup = {.file = "f", .port = "", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"no port named", "Open port error !"}},
        {.name = "device path as port",
         .setup = {.file = "f", .port = "/dev/ttyUSB0", .speed = 19200, .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"/dev/ttyUSB0: no such port", "Open port error !"}},
        // The port is looked at before the speed.
        {.name = "both wrong",
         .setup = {.file = "f", .port = "COM3", .speed = ReadSpeed("fast"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = noSuchCom3},
        // A speed that does not read as a positive number cannot be set.
        {.name = "words",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("fast"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"", "Write port parameters error !"}},
        {.name = "empty speed",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed(""), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"", "Write port parameters error !"}},
        {.name = "zero",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("0"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"", "Write port parameters error !"}},
        {.name = "negative",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("-9600"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"", "Write port parameters error !"}},
        {.name = "past 32 bits",
         .setup = {.file = "f", .port = "COM1", .speed = ReadSpeed("$FFFFFFFF"), .eeprom = 0},
         .ports = unmapped,
         .found = kUartAndAdapter,
         .expected = Refusal{"", "Write port parameters error !"}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure in this round, as the compared values alone would
        // not tell which case it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resolve(c.setup, c.ports, Finding(c.found)), c.expected);
    }
}

// Counts how often the finder is called. It must run only when the answer depends on the ports
// present, not for a name the map settles or for one that is no port name.
TEST(Resolve, LooksForPortsOnlyForANameTheMapLeavesOut) {
    int asked = 0;
    // Captures the counter by reference, so each call shows up in asked, and returns a copy of the
    // usual two ports.
    const PortFinder counting = [&] {
        ++asked;
        return kUartAndAdapter;
    };
    const PortMap mapped = MapWith(1, "/tmp/ttyPIC");
    // The results are dropped, since only the count matters here. COM1 is answered by the map and
    // COM9 is refused as a name, so neither needs the list of ports.
    Resolve({"f", "COM1", 19200, 0}, mapped, counting);
    Resolve({"f", "COM9", 19200, 0}, mapped, counting);
    ResolveOnDevice("/tmp/ttyPIC", {"f", "COM2", 19200, 0});
    // Checked before the next calls, so that a needless search above cannot be hidden in the final
    // total.
    EXPECT_EQ(asked, 0);
    Resolve({"f", "COM2", 19200, 0}, mapped, counting);
    Resolve({"f", "auto", 19200, 0}, mapped, counting);
    // One search for each of the two calls: the map has only COM1, so COM2 needs the ports found,
    // and auto has to look for the adapter.
    EXPECT_EQ(asked, 2);
}

// The setup's type is written with its namespace because a test body is a member of a class
// derived from testing::Test, which has a member named Setup of its own that would be found first.
// COM9 would be refused by Resolve, yet here the given path becomes the job's device.
TEST(Resolve, DeviceNamedDirectlyNeedsNoPortName) {
    // The port name is not looked at, whatever it says.
    const tervolt::Setup setup{"/p/a.hex", "COM9", 38400, 0};
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", setup),
              Resolution(Job("/tmp/ttyPIC", 38400, "/p/a.hex")));
    // Naming the device skips the port check only. The speed is still checked, and "x" does not
    // read as a positive number, so the job is refused although COM1 is a good name.
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", {"/p/a.hex", "COM1", ReadSpeed("x"), 0}),
              Resolution(Refusal{"", "Write port parameters error !"}));
}

}  // namespace
}  // namespace tervolt
