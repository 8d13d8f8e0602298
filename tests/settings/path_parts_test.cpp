// SPDX-License-Identifier: GPL-2.0-or-later
// How each system cuts a path into the directory the file dialog starts in
// and the name the file field shows; both rules are checked on every system.

#include "settings/path_parts.h"

#include <gtest/gtest.h>

namespace tervolt {
namespace {

// Runs the Windows and the POSIX path rules over tables of paths, one table for each rule. A row
// gives the input with the name and the directory expected from it, and each loop feeds the same
// path to both functions of its rule. The name is what follows the last separator, or the whole
// path where there is none, and it is empty when the path ends in a separator.
struct PartsCase {
    const char* path;
    const char* name;
    const char* directory;
};

TEST(PathParts, WindowsCutsAtEitherSlashOrADriveAndKeepsRoots) {
    const PartsCase cases[] = {
        {.path = "C:\\PIC\\blink.hex", .name = "blink.hex", .directory = "C:\\PIC"},
        {.path = "C:\\blink.hex", .name = "blink.hex", .directory = "C:\\"},
        {.path = "C:\\", .name = "", .directory = "C:\\"},
        {.path = "C:blink.hex", .name = "blink.hex", .directory = "C:"},
        {.path = "C:", .name = "", .directory = "C:"},
        {.path = "C:\\PIC\\", .name = "", .directory = "C:\\PIC"},
        {.path = "C:/PIC/blink.hex", .name = "blink.hex", .directory = "C:/PIC"},
        {.path = "C:/blink.hex", .name = "blink.hex", .directory = "C:/"},
        {.path = "C:\\PIC/new\\blink.hex", .name = "blink.hex", .directory = "C:\\PIC/new"},
        {.path = "C:\\a\\\\b.hex", .name = "b.hex", .directory = "C:\\a\\\\"},
        {.path = "\\blink.hex", .name = "blink.hex", .directory = "\\"},
        {.path = "\\\\server\\share\\blink.hex",
         .name = "blink.hex",
         .directory = "\\\\server\\share\\"},
        {.path = "\\\\server\\share\\", .name = "", .directory = "\\\\server\\share\\"},
        {.path = "//server/share/blink.hex", .name = "blink.hex", .directory = "//server/share/"},
        {.path = "\\\\server\\share\\PIC\\blink.hex",
         .name = "blink.hex",
         .directory = "\\\\server\\share\\PIC"},
        {.path = "\\\\?\\C:\\blink.hex", .name = "blink.hex", .directory = "\\\\?\\C:\\"},
        {.path = "/home/op/blink.hex", .name = "blink.hex", .directory = "/home/op"},
        {.path = "blink.hex", .name = "blink.hex", .directory = ""},
        {.path = "", .name = "", .directory = ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::WindowsNamePart(c.path), c.name) << c.path;
        EXPECT_EQ(settings::WindowsDirectoryPart(c.path), c.directory) << c.path;
    }
}

// On Linux "\" and ":" are characters a file name may hold.
TEST(PathParts, PosixCutsAtTheSlashAlone) {
    // With no slash in it, C:\PIC\blink.hex is a name from end to end and its directory is empty.
    // The directory of //blink.hex keeps both slashes.
    const PartsCase cases[] = {
        {.path = "/home/op/a\\b.hex", .name = "a\\b.hex", .directory = "/home/op"},
        {.path = "C:\\PIC\\blink.hex", .name = "C:\\PIC\\blink.hex", .directory = ""},
        {.path = "/mnt/C:blink.hex", .name = "C:blink.hex", .directory = "/mnt"},
        {.path = "//blink.hex", .name = "blink.hex", .directory = "//"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::PosixNamePart(c.path), c.name) << c.path;
        EXPECT_EQ(settings::PosixDirectoryPart(c.path), c.directory) << c.path;
    }
}

}  // namespace
}  // namespace tervolt
