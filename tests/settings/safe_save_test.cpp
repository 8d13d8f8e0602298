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
#include "tests/support/unprivileged_run.h"

namespace tervolt {
namespace {

const std::string kOld = "; mine\n[Setup]\nFile=/old/blink.hex\nPort=COM2\nSpeed=9600\nEeprom=1\n";
const tervolt::Setup kNew{"/new/much/longer/path/to/another/program.hex", "COM5", 38400, 0};

void ExpectRefused(SettingsFile& settings, const tervolt::Setup& setup) {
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
    LoadProblem problem;  // what the load found; with one, the close writes nothing
};

// Refusals that hold whoever runs the test, root included. Where the load
// already found something that is no file, the close leaves it alone rather
// than keep the window open over a save that cannot work.
TEST(SafeSave, RefusedWhereNoFileCanBe) {
    const PlaceCase cases[] = {
        {.name = "directory does not exist",
         .prepare = [](const test::TempDir& d) { return d / "gone/"; },
         .left = {},
         .problem = LoadProblem::None},
        {.name = "directory replaced by a file",
         .prepare =
             [](const test::TempDir& d) {
                 test::WriteFile(d / "plain", "x");
                 return d / "plain/";
             },
         .left = {"plain"},
         .problem = LoadProblem::None},
        {.name = "settings path is a FIFO",  // must not wait for a writer
         .prepare =
             [](const test::TempDir& d) {
                 ::mkfifo((d / "tervolt.ini").c_str(), 0644);
                 return d.Dir();
             },
         .left = {"tervolt.ini"},
         .problem = LoadProblem::Unreadable},
        {.name = "settings path is a directory",
         .prepare =
             [](const test::TempDir& d) {
                 std::filesystem::create_directories(d / "tervolt.ini/inside");
                 return d.Dir();
             },
         .left = {"tervolt.ini"},
         .problem = LoadProblem::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        SettingsFile settings(c.prepare(dir));
        tervolt::Setup setup;
        const tervolt::SetupView view = settings.Load(setup);
        EXPECT_EQ(setup.file, settings.ProgramDir());
        EXPECT_EQ(setup.port, "COM1");
        EXPECT_EQ(setup.speed, Speed(19200));
        EXPECT_FALSE(view.fileValid);
        EXPECT_EQ(view.problem, c.problem);
        if (c.problem == LoadProblem::None)
            ExpectRefused(settings, kNew);
        else
            EXPECT_NO_THROW(settings.Save(kNew));
        EXPECT_EQ(dir.Entries(), c.left);
    }
    // Without a load before it, the save itself refuses.
    for (const bool fifo : {false, true}) {
        test::TempDir dir;
        if (fifo)
            ::mkfifo((dir / "tervolt.ini").c_str(), 0644);
        else
            std::filesystem::create_directories(dir / "tervolt.ini/inside");
        SettingsFile settings(dir.Dir());
        ExpectRefused(settings, kNew);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"tervolt.ini"}));
        EXPECT_EQ(std::filesystem::is_directory(dir / "tervolt.ini/inside"), !fifo);
    }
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
    // A file that could not be read at start is left alone without a word:
    // the window said so then, and its close must not be held up.
    bool leftAloneSilently = false;
};

// Permissions refuse only ordinary users (root writes anyway, and the cases
// above cover refusal for it), so this runs as one.
TEST(SafeSave, RefusedByPermissions) {
    if (test::RanUnprivilegedElsewhere())
        return;
    const PermissionCase cases[] = {
        {.name = "read-only directory", .dirMode = 0555, .fileMode = 0644},
        {.name = "read-only file", .dirMode = 0755, .fileMode = 0444},
        {.name = "unreadable file", .dirMode = 0755, .fileMode = 0000, .leftAloneSilently = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "tervolt.ini", kOld);
        ::chmod((dir / "tervolt.ini").c_str(), c.fileMode);
        ::chmod((dir / "").c_str(), c.dirMode);
        SettingsFile settings(dir.Dir());
        tervolt::Setup setup;
        settings.Load(setup);
        if (c.leftAloneSilently)
            EXPECT_NO_THROW(settings.Save(kNew));
        else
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
    tervolt::Setup setup;
    const tervolt::SetupView view = settings.Load(setup);
    EXPECT_EQ(setup.file, dir.Dir());
    EXPECT_EQ(setup.port, "COM1");
    EXPECT_EQ(setup.eeprom, 0);
    EXPECT_EQ(view.speedIndex, 3);
}

// A file this user may write but not read (mode 0200): the choices in it are
// unknown, so the start goes on with the defaults, and the close must not
// put them over the file and its port map, not even once the file has
// become readable again. Root reads it anyway, so the case runs as nobody.
TEST(SafeSave, WriteOnlyFileIsNeverReplacedByTheDefaults) {
    if (test::RunsAsRoot()) {
        const auto end = test::RunSelfUnprivileged(
            {"--gtest_filter=SafeSave.WriteOnlyFileIsNeverReplacedByTheDefaults"});
        EXPECT_TRUE(end.exited && end.status == 0) << end.output;
        EXPECT_NE(end.output.find("[  PASSED  ] 1 test"), std::string::npos) << end.output;
        return;
    }
    const std::string kept = kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n";
    test::TempDir dir;
    test::WriteFile(dir / "tervolt.ini", kept);
    ASSERT_EQ(::chmod((dir / "tervolt.ini").c_str(), 0200), 0);
    SettingsFile settings(dir.Dir());
    tervolt::Setup setup;
    const tervolt::SetupView view = settings.Load(setup);
    EXPECT_EQ(view.problem, LoadProblem::Unreadable);
    EXPECT_EQ(setup.file, dir.Dir());
    EXPECT_EQ(setup.port, "COM1");
    EXPECT_FALSE(settings.LoadPorts().Mapped(2));

    EXPECT_NO_THROW(settings.Save(setup));  // the close goes on
    ASSERT_EQ(::chmod((dir / "tervolt.ini").c_str(), 0600), 0);
    EXPECT_NO_THROW(settings.Save(setup));
    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kept);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"tervolt.ini"}));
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
              "; mine\n[Setup]\nFile=" + kNew.file + "\nPort=COM5\nSpeed=38400\nEeprom=0\n");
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
    tervolt::Setup setup;
    settings.Load(setup);
    test::WriteFile(dir / "tervolt.ini", kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
    settings.Save(setup);
    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
    settings.Save(setup);  // a second close request saves again, unchanged
    EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), kOld + "[Ports]\nCOM2=/tmp/ttyPIC\n");
}

}  // namespace
}  // namespace tervolt
