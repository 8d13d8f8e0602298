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

struct ResolveCase {
    const char* name;
    TSetup setup;
    PortMap ports;
    Resolution expected;
};

TEST(Resolve, ChoicesAndPortMapsToJobsAndErrors) {
    const PortMap defaults;
    const PortMap mapped = MapWith(3, "/dev/ttyUSB0");
    const std::vector<ResolveCase> cases = {
        {"default device",
         {"/p/a.hex", "COM1", "19200", 0},
         defaults,
         Job("/dev/ttyS0", 19200, "/p/a.hex")},
        {"last port",
         {"/p/a.hex", "COM6", "2400", 1},
         defaults,
         Job("/dev/ttyS5", 2400, "/p/a.hex")},
        {"mapped port",
         {"/p/a.hex", "COM3", "56000", 0},
         mapped,
         Job("/dev/ttyUSB0", 56000, "/p/a.hex")},
        {"unmapped beside it",
         {"/p/a.hex", "COM2", "9600", 0},
         mapped,
         Job("/dev/ttyS1", 9600, "/p/a.hex")},
        // The speed is read as any number of the system is.
        {"leading blanks", {"f", "COM1", " 56000", 0}, defaults, Job("/dev/ttyS0", 56000, "f")},
        {"junk after digits", {"f", "COM1", "9600x", 0}, defaults, Job("/dev/ttyS0", 9600, "f")},
        {"hexadecimal", {"f", "COM1", "$4B00", 0}, defaults, Job("/dev/ttyS0", 19200, "f")},
        {"no file yet", {"", "COM1", "19200", 0}, defaults, Job("/dev/ttyS0", 19200, "")},
        // A name the map does not know opens nothing.
        {"COM7", {"f", "COM7", "19200", 0}, defaults, ResolveError{"Open port error !"}},
        {"lower case", {"f", "com1", "19200", 0}, defaults, ResolveError{"Open port error !"}},
        {"empty port", {"f", "", "19200", 0}, defaults, ResolveError{"Open port error !"}},
        {"device path as port",
         {"f", "/dev/ttyUSB0", "19200", 0},
         defaults,
         ResolveError{"Open port error !"}},
        // The port is looked at before the speed.
        {"both wrong", {"f", "LPT1", "fast", 0}, defaults, ResolveError{"Open port error !"}},
        // A speed that does not read as a positive number cannot be set.
        {"words",
         {"f", "COM1", "fast", 0},
         defaults,
         ResolveError{"Write port parameters error !"}},
        {"empty speed",
         {"f", "COM1", "", 0},
         defaults,
         ResolveError{"Write port parameters error !"}},
        {"zero", {"f", "COM1", "0", 0}, defaults, ResolveError{"Write port parameters error !"}},
        {"negative",
         {"f", "COM1", "-9600", 0},
         defaults,
         ResolveError{"Write port parameters error !"}},
        {"past 32 bits",
         {"f", "COM1", "$FFFFFFFF", 0},
         defaults,
         ResolveError{"Write port parameters error !"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resolve(c.setup, c.ports), c.expected);
    }
}

TEST(Resolve, DeviceNamedDirectlyNeedsNoPortName) {
    // The port name is not looked at, whatever it says.
    const TSetup setup{"/p/a.hex", "COM9", "38400", 0};
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", setup),
              Resolution(Job("/tmp/ttyPIC", 38400, "/p/a.hex")));
    EXPECT_EQ(ResolveOnDevice("/tmp/ttyPIC", {"/p/a.hex", "COM1", "x", 0}),
              Resolution(ResolveError{"Write port parameters error !"}));
}

}  // namespace
}  // namespace tervolt
