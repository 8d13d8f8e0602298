// SPDX-License-Identifier: GPL-2.0-or-later
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/exchange.h"
#include "engine/port_setup.h"
#include "settings/job_resolver.h"
#include "settings/settings_file.h"
#include "tests/settings/temp_dir.h"
#include "tests/support/recording_display.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

// Checks the way from a directory and a settings file to an opened serial port. Paths are cut into
// name and directory, the current directory becomes the program directory, and that directory
// fixes where tervolt.ini is read and written. The port map read from that file then turns a COM
// name into a device. The last test joins these steps: it loads the setup, resolves it with the
// map and opens a virtual target at the device found.
TEST(Paths, NameAndDirectoryParts) {
    struct Case {
        const char* path;
        const char* name;
        const char* directory;
    };
    const Case cases[] = {
        {.path = "/home/op/blink.hex", .name = "blink.hex", .directory = "/home/op"},
        {.path = "/blink.hex", .name = "blink.hex", .directory = "/"},
        {.path = "/home/op/", .name = "", .directory = "/home/op"},
        {.path = "/", .name = "", .directory = "/"},
        {.path = "blink.hex", .name = "blink.hex", .directory = ""},
        {.path = "", .name = "", .directory = ""},
        {.path = "/a//b.hex", .name = "b.hex", .directory = "/a//"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::NamePart(c.path), c.name) << c.path;
        EXPECT_EQ(settings::DirectoryPart(c.path), c.directory) << c.path;
    }
}

// Puts the process back where it stood, whatever the test did.
class CwdGuard {
public:
    CwdGuard() : saved_(std::filesystem::current_path()) {}
    ~CwdGuard() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(Paths, ProgramDirIsTheStartDirectoryFixedFromThen) {
    // Declared first, so it is destroyed last, and also when an ASSERT returns early. Without it,
    // later tests in this process would start in another directory.
    CwdGuard guard;
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(settings::ProgramDirFromCwd(), "/");
    // The root already ends in a slash, so no second one may appear before the file name.
    EXPECT_EQ(settings::SettingsFile(settings::ProgramDirFromCwd()).Path(), "/tervolt.ini");

    test::TempDir start, later;
    ASSERT_EQ(::chdir(start.Dir().c_str()), 0);
    settings::SettingsFile settings(settings::ProgramDirFromCwd());
    EXPECT_EQ(settings.Path(), start / "tervolt.ini");
    tervolt::settings::Setup setup;
    settings.Load(setup);
    // With no settings file yet, the load offers the program directory itself as the file.
    EXPECT_EQ(setup.file, start.Dir());

    // The file dialog may move the current directory; the file stays put.
    ASSERT_EQ(::chdir(later.Dir().c_str()), 0);
    settings.Save(setup);
    EXPECT_EQ(start.Entries(), (std::set<std::string>{"tervolt.ini"}));
    EXPECT_TRUE(later.Entries().empty());
}

TEST(Ports, MapReadFromFileOnly) {
    test::TempDir dir;
    settings::SettingsFile settings(dir.Dir());
    // Nothing has been written to the directory yet, so a missing file must give an empty map, not
    // an error.
    const settings::PortMap none = settings.LoadPorts();
    for (int n = 1; n <= settings::PortMap::kPortCount; ++n) {
        EXPECT_EQ(none.Resolve("COM" + std::to_string(n)), std::nullopt);
    }

    // The COM2 line stands under [Setup] and must not count as a mapping. Section and key names
    // match in any case, blanks around key and value are dropped, and both line endings are
    // accepted. COM7 has a line too, yet Mapped(7) finds nothing.
    test::WriteFile(dir / "tervolt.ini",
                    "[Setup]\nCOM2=/not/here\n[PORTS]\r\nCOM1=/tmp/ttyPIC\r\n com3 = /tmp/ttyPIC3 "
                    "\r\nCOM4=\r\nCOM7=/tmp/ttyPIC7\r\n");
    const settings::PortMap ports = settings.LoadPorts();
    EXPECT_EQ(ports.Resolve("COM1"), "/tmp/ttyPIC");
    EXPECT_EQ(ports.Resolve("COM2"), std::nullopt);
    EXPECT_EQ(ports.Resolve("COM3"), "/tmp/ttyPIC3");
    EXPECT_EQ(ports.Resolve("COM4"), std::nullopt);  // an empty value names no device
    EXPECT_EQ(ports.Resolve("COM6"), std::nullopt);
    EXPECT_EQ(ports.Mapped(3), "/tmp/ttyPIC3");
    EXPECT_EQ(ports.Mapped(7), std::nullopt);
}

TEST(Ports, EntryReachesTheOpenedPort) {
    sim::VirtualTarget target;
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini",
                    "[Setup]\nPort=COM1\nSpeed=9600\n[Ports]\nCOM1=" + target.DevicePath() + "\n");
    settings::SettingsFile settings(dir.Dir());
    test::RecordingDisplay display;
    tervolt::settings::Setup setup;
    settings.Load(setup);
    // The list of serial ports handed in is empty, so the device can only come from the [Ports]
    // line.
    const settings::Resolution resolution =
        Resolve(setup, settings.LoadPorts(), [] { return std::vector<ports::SerialPortInfo>(); });
    // The null pointer stands for a refused resolution; the ASSERT below ends the test before the
    // job is used.
    const engine::DownloadJob* job = resolution ? &*resolution : nullptr;
    ASSERT_NE(job, nullptr);

    const auto port = serial::MakePosixSerialPort();
    ASSERT_TRUE(OpenCom(*port, display, job->device, job->baud));
    EXPECT_EQ(target.HostSpeed(), 9600u);
    EXPECT_TRUE(SendEnd(*port, display));
    port->Close();
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_TRUE(display.Boxes().empty());
}

}  // namespace
}  // namespace tervolt
