// SPDX-License-Identifier: GPL-2.0-or-later
// The file a record or a console log is appended to, on any system: a new
// one is made, a line an earlier writer left unended is ended before the
// next text, and what is no regular file is refused.

#include "base/append_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "tests/settings/temp_dir.h"

namespace tervolt {
namespace {

TEST(AppendFile, ANewFileIsMadeAndALineLeftUnendedIsEndedFirst) {
    const struct {
        std::optional<std::string> before;  // none: no file yet
        std::string after;
    } cases[] = {
        {.before = std::nullopt, .after = "next\n"},
        {.before = "", .after = "next\n"},
        {.before = "whole\n", .after = "whole\nnext\n"},
        {.before = "whole\nhal", .after = "whole\nhal\nnext\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.value_or("(no file)"));
        test::TempDir dir;
        const std::string path = dir / "r.log";
        if (c.before)
            test::WriteFile(path, *c.before);
        base::AppendFile file;
        ASSERT_EQ(file.Open(path), 0);
        EXPECT_EQ(file.SizeAtOpen(), c.before.value_or("").size());
        EXPECT_EQ(file.Append("next\n"), 0);
        // On the disk at once, not held in a buffer.
        EXPECT_EQ(test::ReadFile(path), c.after);
        file.Close();
        EXPECT_EQ(test::ReadFile(path), c.after);
    }
}

TEST(AppendFile, ADirectoryOrAMissingOneIsRefused) {
    test::TempDir dir;
    base::AppendFile file;
    EXPECT_EQ(file.Open(dir.Dir()), base::kNotRegularFile);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(base::AppendErrorText(base::kNotRegularFile), "not a regular file");
    EXPECT_EQ(file.Open(dir / "no/such/dir/r.log"), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace tervolt
