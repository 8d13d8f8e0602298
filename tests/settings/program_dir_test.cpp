// SPDX-License-Identifier: GPL-2.0-or-later
// How each system's program directory text is formed from the current
// directory; both rules are checked on every system.

#include "settings/program_dir.h"

#include <gtest/gtest.h>

namespace tervolt {
namespace {

TEST(ProgramDir, PosixAppendsASlashExceptToTheRoot) {
    const struct {
        const char* cwd;
        const char* dir;
    } cases[] = {
        {.cwd = "/home/ann/pic", .dir = "/home/ann/pic/"},
        {.cwd = "/tmp", .dir = "/tmp/"},
        {.cwd = "/", .dir = "/"},
        {.cwd = "", .dir = ""},  // a removed directory has no name
    };
    for (const auto& c : cases) EXPECT_EQ(settings::ProgramDirFromPosixCwd(c.cwd), c.dir) << c.cwd;
}

TEST(ProgramDir, WindowsAppendsABackslashOnlyPastThreeCharacters) {
    const struct {
        const char* cwd;
        const char* dir;
    } cases[] = {
        {.cwd = "C:\\", .dir = "C:\\"},  // a drive root is used unchanged
        {.cwd = "C:\\PIC", .dir = "C:\\PIC\\"},
        {.cwd = "D:\\a", .dir = "D:\\a\\"},  // four characters
        {.cwd = "\\\\server\\share", .dir = "\\\\server\\share\\"},
        {.cwd = "C:", .dir = "C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::ProgramDirFromWindowsCwd(c.cwd), c.dir) << c.cwd;
}

}  // namespace
}  // namespace tervolt
