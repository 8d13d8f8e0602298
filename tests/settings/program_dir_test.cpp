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
        {"/home/ann/pic", "/home/ann/pic/"},
        {"/tmp", "/tmp/"},
        {"/", "/"},
        {"", ""},  // a removed directory has no name
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramDirFromPosixCwd(c.cwd), c.dir) << c.cwd;
}

TEST(ProgramDir, WindowsAppendsABackslashOnlyPastThreeCharacters) {
    const struct {
        const char* cwd;
        const char* dir;
    } cases[] = {
        {"C:\\", "C:\\"},  // a drive root is used unchanged
        {"C:\\PIC", "C:\\PIC\\"},
        {"D:\\a", "D:\\a\\"},  // four characters
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"C:", "C:"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramDirFromWindowsCwd(c.cwd), c.dir) << c.cwd;
}

}  // namespace
}  // namespace tervolt
