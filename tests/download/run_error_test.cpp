// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of errors that escape a run, and the error box's "." rule.

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/run_error.h"

namespace tervolt {
namespace {

// Several errno values share one text, and those without a text of their own show a number. That
// is the errno itself for EIO and ESTALE, as Linux commonly numbers them, but EWOULDBLOCK is shown
// as 32, which is not its Linux value of 11.
TEST(RunErrorText, FileErrorsByErrno) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {.error = ENOENT, .text = "File not found"},
        {.error = ENOTDIR, .text = "File not found"},
        {.error = ENAMETOOLONG, .text = "Invalid filename"},
        {.error = EMFILE, .text = "Too many open files"},
        {.error = ENFILE, .text = "Too many open files"},
        {.error = EACCES, .text = "File access denied"},
        {.error = EISDIR, .text = "File access denied"},
        {.error = ENOSPC, .text = "Disk full"},
        {.error = EWOULDBLOCK, .text = "I/O error 32"},
        {.error = EIO, .text = "I/O error 5"},
        {.error = ESTALE, .text = "I/O error 116"},
    };
    // The errno is printed on failure to tell which row broke.
    for (const auto& c : cases) EXPECT_EQ(base::FileErrorText(c.error), c.text) << c.error;
}

// The last character decides: a code above that of '.' (0x2E) gets the dot. Digits start at 0x30
// and letters lie higher, while the blank (0x20), '!' (0x21) and ')' (0x29) lie below. A final '.'
// is not above itself, so it isn't doubled, and an empty text stays empty.
TEST(RunErrorText, DotAddedAfterLettersAndDigitsOnly) {
    const struct {
        const char* what;
        const char* shown;
    } cases[] = {
        {.what = "File not found", .shown = "File not found."},
        {.what = "I/O error 32", .shown = "I/O error 32."},
        {.what = "Not enough timers available", .shown = "Not enough timers available."},
        {.what = "Done !", .shown = "Done !"},
        {.what = "(see above)", .shown = "(see above)"},
        {.what = "trailing blank ", .shown = "trailing blank "},
        {.what = "ends with a dot.", .shown = "ends with a dot."},
        {.what = "slash/", .shown = "slash/."},  // '/' is 0x2F, just above '.'
        {.what = "dash-", .shown = "dash-"},     // '-' is 0x2D, below it
        {.what = "", .shown = ""},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::ErrorBoxText(c.what), c.shown) << c.what;
}

}  // namespace
}  // namespace tervolt
