// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of errors that escape a run, and the error box's "." rule.

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/run_error.h"

namespace tervolt {
namespace {

TEST(RunErrorText, FileErrorsByErrno) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "File not found"},         {ENOTDIR, "File not found"},
        {ENAMETOOLONG, "Invalid filename"}, {EMFILE, "Too many open files"},
        {ENFILE, "Too many open files"},    {EACCES, "File access denied"},
        {EISDIR, "File access denied"},     {ENOSPC, "Disk full"},
        {EWOULDBLOCK, "I/O error 32"},      {EIO, "I/O error 5"},
        {ESTALE, "I/O error 116"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileErrorText(c.error), c.text) << c.error;
}

TEST(RunErrorText, DotAddedAfterLettersAndDigitsOnly) {
    const struct {
        const char* what;
        const char* shown;
    } cases[] = {
        {"File not found", "File not found."},
        {"I/O error 32", "I/O error 32."},
        {"Not enough timers available", "Not enough timers available."},
        {"Done !", "Done !"},
        {"(see above)", "(see above)"},
        {"trailing blank ", "trailing blank "},
        {"ends with a dot.", "ends with a dot."},
        {"slash/", "slash/."},  // '/' is 0x2F, just above '.'
        {"dash-", "dash-"},     // '-' is 0x2D, below it
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.what), c.shown) << c.what;
}

}  // namespace
}  // namespace tervolt
