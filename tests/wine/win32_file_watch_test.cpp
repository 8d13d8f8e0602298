// SPDX-License-Identifier: GPL-2.0-or-later
// The file watch on Windows: ReadDirectoryChangesW hears a write in place and
// a rename onto the file, not another file of the directory, and a wait with
// no change sleeps its whole time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/file_watch.h"
#include "engine/build_watch.h"

namespace tervolt::cli {
namespace {

using namespace std::chrono_literals;

struct ScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tervolt-watch-" + std::to_string(std::random_device{}()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(Win32FileWatch, HearsTheFileAloneAndSleepsOtherwise) {
    ScratchDir dir;
    const auto file = dir.path / "app.hex";
    Write(file, ":00000001FF\r\n");
    FileWatch watch(file);
    ASSERT_TRUE(watch.Notifies());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.Wait(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    Write(dir.path / "other.hex", "x");
    EXPECT_FALSE(watch.Wait(300ms));
    Write(file, ":0400000001020304F2\r\n:00000001FF\r\n");
    EXPECT_TRUE(watch.Wait(2000ms));
    while (watch.Wait(100ms)) {
    }
    Write(dir.path / "app.tmp", ":00000001FF\r\n");
    std::filesystem::rename(dir.path / "app.tmp", file);
    EXPECT_TRUE(watch.Wait(2000ms));
}

// A build that lands is judged once it has settled.
TEST(Win32FileWatch, BuildSettlesAndIsJudged) {
    ScratchDir dir;
    const auto file = dir.path / "app.hex";
    Write(file, ":00000001FF\r\n");
    BuildWatch watch(file.string(), {});
    Write(file, ":0400000001020304F2\r\n:00000001FF\r\n");
    std::optional<BuildFinding> finding;
    for (int i = 0; i < 20 && !finding; ++i) finding = watch.Next(200ms);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->kind, BuildFinding::Kind::New);
}

}  // namespace
}  // namespace tervolt::cli
