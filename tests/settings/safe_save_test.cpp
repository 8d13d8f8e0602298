// SPDX-License-Identifier: GPL-2.0-or-later
// Saving must never lose the old file: every refusal leaves it as it was,
// with no temporary file beside it, and reports the settings file's path.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "settings/settings_file.h"
#include "tests/settings/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace tervolt {
namespace {

const std::string kOld = "; mine\n[Setup]\nFile=/old/blink.hex\nPort=COM2\nSpeed=9600\nEeprom=1\n";
const TSetup kNew{"/new/much/longer/path/to/another/program.hex", "COM5", "38400", 0};

void ExpectRefused(SettingsFile& settings, const TSetup& setup) {
    try {
        settings.Save(setup);
        ADD_FAILURE() << "save was not refused";
    } catch (const SaveError& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + settings.Path()).c_str());
    }
}

struct PlaceCase {
    const char* name;
    std::function<std::string(const test::TempDir&)> prepare;  // returns the program directory
    std::set<std::string> left;                                // what the directory holds after
};

// Refusals that hold whoever runs the test, root included.
TEST(SafeSave, RefusedWhereNoFileCanBe) {
    const PlaceCase cases[] = {
        {"directory does not exist", [](const test::TempDir& d) { return d / "gone/"; }, {}},
        {"directory replaced by a file",
         [](const test::TempDir& d) {
             test::WriteFile(d / "plain", "x");
             return d / "plain/";
         },
         {"plain"}},
        {"settings path is a FIFO",  // must not wait for a writer
         [](const test::TempDir& d) {
             ::mkfifo((d / "tervolt.ini").c_str(), 0644);
             return d.Dir();
         },
         {"tervolt.ini"}},
        {"settings path is a directory",
         [](const test::TempDir& d) {
             std::filesystem::create_directories(d / "tervolt.ini/inside");
             return d.Dir();
         },
         {"tervolt.ini"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        SettingsFile settings(c.prepare(dir));
        TSetup setup;
        const SetupView view = settings.Load(setup);
        EXPECT_EQ(setup.File, settings.ProgramDir());
        EXPECT_EQ(setup.Port, "COM1");
        EXPECT_EQ(setup.Speed, "19200");
        EXPECT_FALSE(view.fileValid);
        ExpectRefused(settings, kNew);
        EXPECT_EQ(dir.Entries(), c.left);
    }
    test::TempDir dir;
    std::filesystem::create_directories(dir / "tervolt.ini/inside");
    SettingsFile settings(dir.Dir());
    ExpectRefused(settings, kNew);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tervolt.ini/inside"));
}

// A disk that fills up in the middle of the write, even for root: the file
// size limit stops the temporary file short.
TEST(SafeSave, FullDiskLeavesOldFile) {
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini", kOld);
    SettingsFile settings(dir.Dir());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = kOld.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectRefused(settings, kNew);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"tervolt.ini"}));
}

struct PermissionCase {
    const char* name;
    mode_t dirMode;
    mode_t fileMode;
};

// Permissions refuse only ordinary users (root writes anyway, and the cases
// above cover refusal for it), so this runs as one.
TEST(SafeSave, RefusedByPermissions) {
    if (test::RanUnprivilegedElsewhere())
        return;
    const PermissionCase cases[] = {
        {"read-only directory", 0555, 0644},
        {"read-only file", 0755, 0444},
        {"unreadable file", 0755, 0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "tervolt.ini", kOld);
        ::chmod((dir / "tervolt.ini").c_str(), c.fileMode);
        ::chmod((dir / "").c_str(), c.dirMode);
        SettingsFile settings(dir.Dir());
        TSetup setup;
        settings.Load(setup);
        ExpectRefused(settings, kNew);
        ::chmod((dir / "").c_str(), 0755);
        ::chmod((dir / "tervolt.ini").c_str(), 0644);
        EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"tervolt.ini"}));
    }
}

// Unreadable at start: the defaults are used rather than stopping.
TEST(SafeSave, UnreadableFileLoadsDefaults) {
    if (test::RanUnprivilegedElsewhere())
        return;  // root reads any file
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini", kOld);
    ::chmod((dir / "tervolt.ini").c_str(), 0000);
    SettingsFile settings(dir.Dir());
    TSetup setup;
    const SetupView view = settings.Load(setup);
    EXPECT_EQ(setup.File, dir.Dir());
    EXPECT_EQ(setup.Port, "COM1");
    EXPECT_EQ(setup.Eeprom, 0);
    EXPECT_EQ(view.speedIndex, 3);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(SafeSave, KeepsPermissionsAndFollowsLinks) {
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini", kOld);
    ::chmod((dir / "tervolt.ini").c_str(), 0640);
    SettingsFile settings(dir.Dir());
    settings.Save(kNew);
    EXPECT_EQ(ModeOf(dir / "tervolt.ini"), 0640u);

    const mode_t oldMask = ::umask(022);
    test::TempDir fresh;
    SettingsFile created(fresh.Dir());
    created.Save(kNew);
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(fresh / "tervolt.ini"), 0644u);

    test::TempDir linked;
    std::filesystem::create_directory(linked / "real");
    test::WriteFile(linked / "real/settings.ini", kOld);
    std::filesystem::create_symlink("real/settings.ini", linked / "tervolt.ini");
    SettingsFile throughLink(linked.Dir());
    throughLink.Save(kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(linked / "tervolt.ini"));
    EXPECT_EQ(test::ReadFile(linked / "real/settings.ini"),
              "; mine\n[Setup]\nFile=" + kNew.File + "\nPort=COM5\nSpeed=38400\nEeprom=0\n");
    EXPECT_EQ(linked.Entries(), (std::set<std::string>{"real", "tervolt.ini"}));
    EXPECT_EQ(std::filesystem::directory_iterator(linked / "real")->path().filename(),
              "settings.ini");
}

// What the user edits in the file while the program runs is not overwritten
// by what was loaded at start.
TEST(SafeSave, KeepsEditsMadeWhileRunning) {
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini", kOld);
    SettingsFile settings(dir.Dir());
    TSetup setup;
    settings.Load(setup);
    test::WriteFile(dir / "tervolt.ini", kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
    settings.Save(setup);
    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
    settings.Save(setup);  // a second close request saves again, unchanged
    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
}

}  // namespace
}  // namespace tervolt
