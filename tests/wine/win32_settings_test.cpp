// SPDX-License-Identifier: GPL-2.0-or-later
// The settings' system side on Windows: the program directory taken from
// the current directory, a path cut by the system's rules, and the file
// replaced in one step or not at all.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/atomic_file.h"
#include "settings/ini_file.h"
#include "settings/port_map.h"
#include "settings/settings_file.h"

namespace tervolt {
namespace {

// A fresh directory under the temporary one; made current for the test and
// removed with its files afterwards.
class CurrentDirTest : public ::testing::Test {
protected:
    // Order matters here: the directory is created before the old one is noted and before the
    // switch, so a failed step never leaves the process in a directory TearDown cannot leave
    // again. The path is absolute and has no trailing backslash, which is why the tests add "\\"
    // themselves.
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
        dir_ = std::string(temp) + "tervolt-settings-" + std::to_string(::GetCurrentProcessId());
        // CreateDirectoryA fails on a directory that already exists, so a passing SetUp means an
        // empty directory; the counts from FileCount rest on that.
        ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr));
        char old[MAX_PATH];
        ASSERT_NE(::GetCurrentDirectoryA(MAX_PATH, old), 0u);
        old_ = old;
        ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
    }
    // The current directory is put back first, because Windows does not remove a directory that is
    // a process's current one. The sweep goes one level deep, so a test that made a subdirectory
    // here would leave it and dir_ behind. Clearing the attributes lets DeleteFileA remove the
    // file that a test has set read-only.
    void TearDown() override {
        ::SetCurrentDirectoryA(old_.c_str());
        WIN32_FIND_DATAA entry;
        HANDLE find = ::FindFirstFileA((dir_ + "\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string path = dir_ + "\\" + entry.cFileName;
                ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(path.c_str());
            } while (::FindNextFileA(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryA(dir_.c_str());
    }

    // Counts the entries that are not directories, which also leaves out "." and "..". A stray
    // temporary file would raise the count whatever its name.
    int FileCount() const {
        int count = 0;
        WIN32_FIND_DATAA entry;
        HANDLE find = ::FindFirstFileA((dir_ + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            return 0;
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ++count;
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
        return count;
    }

    std::string dir_;
    std::string old_;
};

TEST_F(CurrentDirTest, ProgramDirIsTheCurrentDirectoryWithABackslash) {
    const std::string programDir = settings::ProgramDirFromCwd();
    EXPECT_EQ(programDir, dir_ + "\\");
    settings::SettingsFile settings(programDir);
    EXPECT_EQ(settings.Path(), dir_ + "\\tervolt.ini");
}

TEST_F(CurrentDirTest, AtADriveRootTheFileSitsInTheRoot) {
    // The root already ends in a backslash, so none is added: "C:\\", not "C:\\\\". Moving away
    // from dir_ is harmless to the clean-up, which works by absolute paths.
    ASSERT_TRUE(::SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(settings::ProgramDirFromCwd(), "C:\\");
    EXPECT_EQ(settings::SettingsFile(settings::ProgramDirFromCwd()).Path(), "C:\\tervolt.ini");
}

// The file field shows the name alone, and the file dialog starts in a
// folder that is there: roots keep their separator, and "/" separates too.
TEST_F(CurrentDirTest, PathsAreCutByTheSystemsRules) {
    const std::string file = dir_ + "\\blink.hex";
    // The separator before the name is dropped, as in "C:/PIC", unless it belongs to a root:
    // "C:\\" and the share "\\\\server\\share\\" keep theirs. "C:blink.hex" is relative to the
    // drive's current directory, so its directory is "C:" and must not turn into the root.
    const struct {
        std::string path;
        std::string name;
        std::string directory;
    } cases[] = {
        {.path = file, .name = "blink.hex", .directory = dir_},
        {.path = "C:\\blink.hex", .name = "blink.hex", .directory = "C:\\"},
        {.path = "C:blink.hex", .name = "blink.hex", .directory = "C:"},
        {.path = "C:/PIC/blink.hex", .name = "blink.hex", .directory = "C:/PIC"},
        {.path = "\\\\server\\share\\blink.hex",
         .name = "blink.hex",
         .directory = "\\\\server\\share\\"},
        {.path = "blink.hex", .name = "blink.hex", .directory = ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::NamePart(c.path), c.name) << c.path;
        EXPECT_EQ(settings::DirectoryPart(c.path), c.directory) << c.path;
    }
    for (const std::string& path : {file, std::string("C:\\blink.hex")}) {
        const DWORD attributes = ::GetFileAttributesA(settings::DirectoryPart(path).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << path;
    }
}

TEST_F(CurrentDirTest, FirstSaveWritesTheFourKeysAndLeavesNothingElse) {
    settings::SettingsFile settings(settings::ProgramDirFromCwd());
    tervolt::settings::Setup setup;
    // With no tervolt.ini yet, Load sets the file field to the program directory, backslash
    // included, and Save then writes that as the File value.
    settings.Load(setup);
    EXPECT_EQ(setup.file, dir_ + "\\");
    settings.Save(setup);
    const settings::ini::FileText saved = settings::ini::ReadFileText(settings.Path());
    ASSERT_EQ(saved.status, settings::ini::ReadStatus::Read);
    EXPECT_EQ(saved.text, "[Setup]\nFile=" + dir_ + "\\\nPort=COM1\nSpeed=19200\nEeprom=0\n");
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(CurrentDirTest, ReplaceKeepsOtherLinesAndRefusesAReadOnlyFile) {
    const std::string path = dir_ + "\\tervolt.ini";
    ASSERT_TRUE(base::ReplaceFileAtomically(path, "[Ports]\nCOM1=COM7\n"));
    // The first call creates the file and this one goes over an existing file, so both ways of
    // replacing are covered.
    ASSERT_TRUE(base::ReplaceFileAtomically(path, "[Ports]\nCOM1=COM8\n"));
    EXPECT_EQ(settings::ini::ReadFileText(path).text, "[Ports]\nCOM1=COM8\n");

    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(base::ReplaceFileAtomically(path, "changed"));
    EXPECT_EQ(settings::ini::ReadFileText(path).text, "[Ports]\nCOM1=COM8\n");
    EXPECT_EQ(FileCount(), 1);  // no temporary file left behind

    // The same refusal seen one layer up: ReplaceFileAtomically returns false, while Save throws
    // SaveError.
    settings::SettingsFile settings(dir_ + "\\");
    tervolt::settings::Setup setup;
    settings.Load(setup);
    EXPECT_THROW(settings.Save(setup), settings::SaveError);
}

TEST_F(CurrentDirTest, MissingFileAndDirectoryAreTold) {
    // A missing file and a missing folder on the way to it both count as Missing; a path that
    // exists but is a directory is Unreadable. Replacing fails for a directory as the target, and
    // a missing parent folder is not created.
    EXPECT_EQ(settings::ini::ReadFileText(dir_ + "\\none.ini").status,
              settings::ini::ReadStatus::Missing);
    EXPECT_EQ(settings::ini::ReadFileText(dir_ + "\\none\\x.ini").status,
              settings::ini::ReadStatus::Missing);
    EXPECT_EQ(settings::ini::ReadFileText(dir_).status, settings::ini::ReadStatus::Unreadable);
    EXPECT_FALSE(base::ReplaceFileAtomically(dir_, "x"));
    EXPECT_FALSE(base::ReplaceFileAtomically(dir_ + "\\none\\x.ini", "x"));
}

// A file past the size limit is not read, by its size or by what reading
// finds, and a load that found it so leaves it to the close unwritten.
TEST_F(CurrentDirTest, FileOverTheLimitIsNotReadNorSavedOver) {
    const std::string path = dir_ + "\\tervolt.ini";
    // The limit itself is still allowed: kMaxFileBytes is read whole, one byte more is refused.
    for (const std::size_t size :
         {settings::ini::kMaxFileBytes, settings::ini::kMaxFileBytes + 1}) {
        std::string text = "[Setup]\nPort=COM4\n";
        // The padding follows the last newline, so it forms a line of its own and the Port=COM4
        // line stays intact.
        text.resize(size, ';');
        ASSERT_TRUE(base::ReplaceFileAtomically(path, text));
        const bool over = size > settings::ini::kMaxFileBytes;
        const settings::ini::FileText read = settings::ini::ReadFileText(path);
        EXPECT_EQ(read.status,
                  over ? settings::ini::ReadStatus::TooLarge : settings::ini::ReadStatus::Read);
        EXPECT_EQ(read.text.size(), over ? 0u : size);

        settings::SettingsFile settings(dir_ + "\\");
        tervolt::settings::Setup setup;
        EXPECT_EQ(settings.Load(setup).problem,
                  over ? settings::LoadProblem::TooLarge : settings::LoadProblem::None);
        // COM1 although the file says COM4: nothing from an oversized file reaches the setup.
        EXPECT_EQ(setup.port, over ? "COM1" : "COM4");
        if (over) {
            // Save has to go through the object that did the Load. It returns without an error and
            // without writing; had it written the few keys, the file would no longer be TooLarge.
            EXPECT_NO_THROW(settings.Save(setup));
            EXPECT_EQ(settings::ini::ReadFileText(path).status,
                      settings::ini::ReadStatus::TooLarge);
        }
    }
}

TEST_F(CurrentDirTest, PortNamesAreTheirOwnDevicesUnlessMapped) {
    settings::PortMap defaults;
    for (int n = 1; n <= settings::PortMap::kPortCount; ++n) {
        const std::string name = "COM" + std::to_string(n);
        EXPECT_EQ(defaults.Resolve(name), name);
    }
    ASSERT_TRUE(
        base::ReplaceFileAtomically(dir_ + "\\tervolt.ini", "[Ports]\nCOM2=COM12\nCOM3=\n"));
    const settings::PortMap mapped =
        settings::SettingsFile(settings::ProgramDirFromCwd()).LoadPorts();
    EXPECT_EQ(mapped.Resolve("COM2"), "COM12");
    EXPECT_EQ(mapped.Resolve("COM3"), "COM3");  // an empty value keeps the default
    // Outside the known names there is no fallback to the name itself; the caller gets no value.
    EXPECT_EQ(mapped.Resolve("COM7"), std::nullopt);
}

}  // namespace
}  // namespace tervolt
