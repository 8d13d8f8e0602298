// SPDX-License-Identifier: GPL-2.0-or-later
// Files' names on Windows: every call that takes a name opens the file of
// that very name, whatever its characters and however long its path, and
// says a path is too long when no file system could hold it. This suite
// runs without the programs' manifest, in the prefix's own ANSI code page,
// so a name that went through that code page anywhere would open another
// file ("Omega.hex" for "Ωmega.hex") or none.

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/shared_read_file.h"
#include "base/system_path.h"
#include "base/system_path_win32.h"
#include "cli/run/build_watch.h"
#include "cli/run/record.h"
#include "engine/file_check.h"
#include "engine/hex_file.h"
#include "engine/sha256.h"
#include "engine/texts.h"
#include "monitor/monitor.h"
#include "settings/ini_file.h"
#include "settings/program_dir.h"
#include "settings/settings_file.h"
#include "window/window_core.h"

namespace tervolt {
namespace {

std::wstring Prefixed(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

// A fresh folder under the temporary one, made and removed by UTF-16 names
// of their own, "\\?\" first so that a long path is no obstacle.
class Win32FileNames : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        dir_ = std::wstring(temp) + L"tervolt-names-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_TRUE(::CreateDirectoryW(dir_.c_str(), nullptr));
        wchar_t old[MAX_PATH + 1];
        ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH + 1, old), 0u);
        oldDir_ = old;
    }
    void TearDown() override {
        ::SetCurrentDirectoryW(oldDir_.c_str());
        Remove(Prefixed(dir_));
    }

    static void Remove(const std::wstring& path) {
        WIN32_FIND_DATAW entry;
        HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = path + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    Remove(child);
                } else {
                    ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    ::DeleteFileW(child.c_str());
                }
            } while (::FindNextFileW(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(path.c_str());
    }

    // `relative` (folders made as needed) holding `text`; its path as the
    // program carries it.
    std::string Write(const std::wstring& relative, const std::string& text) {
        const std::wstring path = dir_ + L"\\" + relative;
        for (std::size_t cut = dir_.size() + 1; (cut = path.find(L'\\', cut)) != std::wstring::npos;
             ++cut)
            ::CreateDirectoryW(Prefixed(path.substr(0, cut)).c_str(), nullptr);
        HANDLE h = ::CreateFileW(Prefixed(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path.size();
        DWORD written = 0;
        ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(h);
        return Text(path);
    }

    std::string ContentOf(const std::wstring& relative) const {
        HANDLE h = ::CreateFileW(Prefixed(dir_ + L"\\" + relative).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "(missing)";
        char buffer[256];
        DWORD got = 0;
        ::ReadFile(h, buffer, sizeof buffer, &got, nullptr);
        ::CloseHandle(h);
        return std::string(buffer, got);
    }

    static std::string Text(const std::wstring& path) { return NameText(path).value(); }
    std::string Path(const std::wstring& relative) const { return Text(dir_ + L"\\" + relative); }

    std::wstring dir_;
    std::wstring oldDir_;
};

std::string FirstLine(const std::string& path) {
    HexFile file(path);
    std::string line;
    return file.Next(line) ? line : "(nothing)";
}

std::string IniText(const std::string& path) {
    return ini::ReadFileText(path).text;
}

std::string Appended(const std::string& path) {
    auto log = monitor::OpenLogFile(path);
    return log && !(*log)->Write(":appended\n") ? "appended" : "(refused)";
}

// Every reader of a name in the program, each given the name's text.
const struct Reader {
    const char* what;
    std::function<std::string(const std::string&)> read;
} kReaders[] = {
    {.what = "HexFile", .read = FirstLine},
    {.what = "ini::ReadFileText", .read = IniText},
    {.what = "CheckHexFile",
     .read =
         [](const std::string& path) {
             return CheckHexFile(path).verdict == FileCheck::Verdict::Ok ? "checked" : "(refused)";
         }},
    {.what = "window::IsRegularFile",
     .read =
         [](const std::string& path) {
             return window::IsRegularFile(path) ? "regular" : "(not regular)";
         }},
    {.what = "OpenFile",
     .read =
         [](const std::string& path) {
             std::FILE* file = OpenFile(path, "rb");
             if (!file)
                 return std::string("(not opened)");
             char line[16] = {};
             std::fgets(line, sizeof line, file);
             std::fclose(file);
             return std::string(line, std::strcspn(line, "\r\n"));
         }},
};

// Two files whose names a code page makes one: the one named is the one read.
TEST_F(Win32FileNames, EachReaderReadsTheFileOfTheNameItWasGiven) {
    const std::string omega = Write(L"\u03A9mega.hex", ":00000001FF\r\n");
    Write(L"Omega.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const std::string mueller = Write(L"J\u00FCrgen\\M\u00FCller.hex", ":00000001FF\r\n");
    for (const std::string& path : {omega, mueller}) {
        EXPECT_EQ(FirstLine(path), ":00000001FF") << path;
        EXPECT_EQ(IniText(path), ":00000001FF\r\n") << path;
        for (const Reader& reader : kReaders)
            EXPECT_NE(reader.read(path).front(), '(') << reader.what << " " << path;
    }
    EXPECT_EQ(FileSha256(omega), Sha256Hex(":00000001FF\r\n"));
    EXPECT_NE(RegularFileAt(omega), RegularFileAt(Path(L"Omega.hex")));
}

TEST_F(Win32FileNames, WritersWriteTheFileOfTheNameTheyWereGiven) {
    Write(L"Omega.txt", "other");
    const std::string omega = Path(L"\u03A9mega.txt");
    ASSERT_TRUE(ReplaceFileAtomically(omega, "replaced"));
    EXPECT_EQ(ContentOf(L"\u03A9mega.txt"), "replaced");
    Write(L"J\u00FCrgen\\keep.txt", "");
    EXPECT_EQ(Appended(Path(L"J\u00FCrgen\\console.log")), "appended");
    EXPECT_EQ(ContentOf(L"J\u00FCrgen\\console.log"), ":appended\n");
    EXPECT_EQ(ContentOf(L"Omega.txt"), "other");
    // A jig's record, appended to as the console's log is.
    EXPECT_TRUE(cli::OpenRecordFile(Path(L"\u03A9mega.csv"), cli::RecordFormat::Csv).has_value());
    EXPECT_EQ(ContentOf(L"\u03A9mega.csv"), cli::CsvHeaderLine());
    EXPECT_EQ(ContentOf(L"Omega.csv"), "(missing)");
}

// The next build of the file named: its own rewrite is heard and judged,
// the look-alike's is not, and the marked lines name it by its characters.
std::optional<BuildFinding> NextBuild(BuildWatch& watch) {
    std::optional<BuildFinding> finding;
    for (int i = 0; i < 10 && !finding; ++i) finding = watch.Next(std::chrono::milliseconds(200));
    return finding;
}

TEST_F(Win32FileNames, TheWatchHearsTheFileOfTheNameItWasGiven) {
    const std::string omega = Write(L"\u03A9mega.hex", ":00000001FF\r\n");
    Write(L"Omega.hex", ":00000001FF\r\n");
    BuildWatch watch(omega, {});
    EXPECT_EQ(watch.ChangedText(), "\xCE\xA9mega.hex changed, writing");
    Write(L"Omega.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    EXPECT_FALSE(watch.Next(std::chrono::milliseconds(600)).has_value());
    Write(L"\u03A9mega.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const auto finding = NextBuild(watch);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->kind, BuildFinding::Kind::New);
    EXPECT_EQ(finding->sha256, Sha256Hex(":0400000001020304F2\r\n:00000001FF\r\n"));
}

// The settings file of a folder is found by both programs by one name.
TEST_F(Win32FileNames, TheProgramDirectoryKeepsItsCharacters) {
    const std::string ini = Write(L"J\u00FCrgen \u03A9\\tervolt.ini", "[Ports]\r\nCOM2=COM12\r\n");
    ASSERT_TRUE(::SetCurrentDirectoryW((dir_ + L"\\J\u00FCrgen \u03A9").c_str()));
    EXPECT_EQ(ProgramDirFromCwd(), Path(L"J\u00FCrgen \u03A9\\"));
    SettingsFile settings(ProgramDirFromCwd());
    EXPECT_EQ(settings.Path(), ini);
    EXPECT_EQ(settings.LoadPorts().Resolve("COM2"), "COM12");
    EXPECT_EQ(FullPath("..\\J\xC3\xBCrgen \xCE\xA9/./tervolt.ini"), ini);
    EXPECT_EQ(window::AbsolutePath("tervolt.ini"), ini);
}

// A tervolt.ini saved by an editor in the ANSI code page names its file by
// that code page's bytes, and the file is found.
TEST_F(Win32FileNames, ATervoltIniInTheAnsiCodePageNamesItsFile) {
    char name[32] = {};
    BOOL lossy = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"M\u00FCller.hex", -1, name, sizeof name,
                          nullptr, &lossy);
    if (lossy)
        GTEST_SKIP() << "the code page has no \u00FC";
    ASSERT_NE(std::string(name), "M\xC3\xBCller.hex");
    Write(L"M\u00FCller.hex", ":00000001FF\r\n");
    Write(L"tervolt.ini", std::string("[Setup]\r\nFile=") + name + "\r\n");
    ASSERT_TRUE(::SetCurrentDirectoryW(dir_.c_str()));
    tervolt::Setup setup;
    EXPECT_TRUE(SettingsFile(ProgramDirFromCwd()).Load(setup).fileValid);
    EXPECT_EQ(setup.file, name);
    EXPECT_EQ(FirstLine(setup.file), ":00000001FF");
}

// Past MAX_PATH (260) and CreateDirectoryW's 248, absolute and relative.
TEST_F(Win32FileNames, PathsPastTheOldLimitWork) {
    std::wstring deep;
    for (int i = 0; i < 6; ++i) deep += std::wstring(50, static_cast<wchar_t>(L'a' + i)) + L"\\";
    const std::string hex = Write(deep + L"\u03A9mega.hex", ":00000001FF\r\n");
    ASSERT_GT(hex.size(), 300u);
    for (const Reader& reader : kReaders) EXPECT_NE(reader.read(hex).front(), '(') << reader.what;
    ASSERT_TRUE(ReplaceFileAtomically(hex, ":00000001FF\n"));
    EXPECT_EQ(ContentOf(deep + L"\u03A9mega.hex"), ":00000001FF\n");
    EXPECT_EQ(Appended(Path(deep + L"console.log")), "appended");
    EXPECT_EQ(FullPath(hex), hex);

    ASSERT_TRUE(::SetCurrentDirectoryW(dir_.c_str()));
    const std::string relative = NameText(deep + L"\u03A9mega.hex").value();
    EXPECT_EQ(FirstLine(relative), ":00000001FF");
    EXPECT_EQ(ini::ReadFileText(relative).status, ini::ReadStatus::Read);

    BuildWatch watch(hex, {});
    Write(deep + L"\u03A9mega.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const auto finding = NextBuild(watch);
    ASSERT_TRUE(finding.has_value());
    EXPECT_EQ(finding->kind, BuildFinding::Kind::New);
}

TEST(Win32Names, OnlyALongPathGoesToTheSystemAfterItsPrefix) {
    const std::wstring part(60, L'p');
    const std::wstring longDir = L"C:\\" + part + L"\\" + part + L"\\" + part + L"\\" + part;
    const struct {
        std::string path;
        std::wstring name;
    } cases[] = {
        {.path = "C:\\short\\\xCE\xA9mega.hex", .name = L"C:\\short\\\u03A9mega.hex"},
        {.path = "C:/short/x.hex", .name = L"C:/short/x.hex"},
        {.path = NameText(longDir + L"\\x.hex").value(), .name = L"\\\\?\\" + longDir + L"\\x.hex"},
        // The system's own rules first: "/" is "\", and ".." goes.
        {.path = NameText(longDir + L"/sub/../x.hex").value(),
         .name = L"\\\\?\\" + longDir + L"\\x.hex"},
        {.path = NameText(L"\\\\server\\share\\" + part + L"\\" + part + L"\\" + part + L"\\" +
                          part + L"\\x.hex")
                     .value(),
         .name = L"\\\\?\\UNC\\server\\share\\" + part + L"\\" + part + L"\\" + part + L"\\" +
                 part + L"\\x.hex"},
        {.path = NameText(L"\\\\?\\" + longDir).value(), .name = L"\\\\?\\" + longDir},
        {.path = "\\\\.\\COM12", .name = L"\\\\.\\COM12"},
        {.path = "", .name = L""},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemName(c.path), c.name) << c.path;
}

// Text that is not UTF-8 is a tervolt.ini saved in the system's ANSI code
// page; UTF-8 is read as UTF-8.
TEST(Win32Names, TextThatIsNotUtf8IsReadInTheAnsiCodePage) {
    const std::string latin =
        "M\xFC"
        "ller.hex";
    wchar_t expected[16] = {};
    ::MultiByteToWideChar(CP_ACP, 0, latin.c_str(), -1, expected, 16);
    EXPECT_EQ(WideName(latin), expected);
    EXPECT_EQ(WideName("M\xC3\xBCller.hex"), L"M\u00FCller.hex");
    EXPECT_EQ(NameText(L"M\u00FCller \u03A9.hex"), "M\xC3\xBCller \xCE\xA9.hex");
    // A lone surrogate is no text: no name can be given back for it.
    EXPECT_EQ(NameText(std::wstring(L"a\xD800"
                                    L"b")),
              std::nullopt);
    EXPECT_EQ(PathText(std::filesystem::path(std::wstring(L"a\xD800"
                                                          L"b"))),
              "a\xEF\xBF\xBD"
              "b");
}

// A name no Windows file system holds is told as too long, here and on the
// command line, not as missing; one character less is missing.
TEST_F(Win32FileNames, ANameTooLongForAnyFileSystemIsToldSo) {
    const struct {
        std::wstring name;
        int error;
        const char* box;
    } cases[] = {
        {.name = std::wstring(256, L'n') + L".hex", .error = ENAMETOOLONG, .box = kPathTooLongBox},
        {.name = std::wstring(251, L'n') + L".hex", .error = ENOENT, .box = kNoFileBox},
        {.name = std::wstring(300, L'n') + L"\\x.hex",
         .error = ENAMETOOLONG,
         .box = kPathTooLongBox},
    };
    for (const auto& c : cases) {
        const std::string path = Path(c.name);
        NotRegular why;
        EXPECT_FALSE(RegularFileAt(path, &why));
        EXPECT_EQ(why.error, c.error) << c.name.size();
        EXPECT_STREQ(NoFileBox(why), c.box);
        const FileCheck check = CheckHexFile(path);
        EXPECT_EQ(check.verdict, FileCheck::Verdict::NoFile);
        EXPECT_STREQ(NoFileBox(check.missing), c.box);
    }
    EXPECT_FALSE(TooLongForTheSystem(NameText(std::wstring(255, L'n')).value()));
    std::string huge = "C:";
    for (int i = 0; i < 200; ++i) huge += "\\" + std::string(200, 'x');
    EXPECT_TRUE(TooLongForTheSystem(huge));
}

}  // namespace
}  // namespace tervolt
