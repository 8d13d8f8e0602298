// SPDX-License-Identifier: GPL-2.0-or-later
// The HEX file on Windows: read through a handle shared with readers only,
// and the run-time's texts for the errors the system gives; and the file a
// record or a log is appended to.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/append_file.h"
#include "base/win32_error.h"
#include "engine/hex_file.h"
#include "engine/run_error.h"

namespace tervolt {
namespace {

std::string TempPath(const std::string& name) {
    char dir[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, dir) == 0)
        return name;
    return std::string(dir) + name;
}

// A file with `text`, removed at the end of the test.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& text) : path_(TempPath(name)) {
        HANDLE h = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            ::CloseHandle(h);
        }
    }
    ~TempFile() { ::DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ErrorOf(const std::string& path) {
    try {
        engine::HexFile file(path);
    } catch (const engine::RunError& e) {
        return e.what();
    }
    return "";
}

TEST(Win32HexFile, ReadsEveryLineWhateverTheLineEnds) {
    // A line ends at CR, LF or both; a Ctrl-Z ends the text.
    const TempFile hex("tervolt-lines.hex", ":00000001FF\r\n:02000000\rlast\nline\x1Agone");
    engine::HexFile file(hex.Path());
    std::vector<std::string> lines;
    std::string line;
    while (file.Next(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{":00000001FF", ":02000000", "last", "line"}));
}

TEST(Win32HexFile, OtherReadersMayShareTheFile) {
    const TempFile hex("tervolt-shared.hex", ":00000001FF\r\n");
    engine::HexFile first(hex.Path());
    HANDLE reader = ::CreateFileA(hex.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    ::CloseHandle(reader);
    // A writer has to wait while the pass holds the file.
    HANDLE writer = ::CreateFileA(hex.Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
}

TEST(Win32HexFile, FailuresCarryTheRunTimesTexts) {
    const TempFile hex("tervolt-held.hex", ":00000001FF\r\n");
    HANDLE writer = ::CreateFileA(hex.Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ErrorOf(hex.Path()), "I/O error 32");
    ::CloseHandle(writer);

    EXPECT_EQ(ErrorOf(TempPath("tervolt-no-such.hex")), "File not found");
    EXPECT_EQ(ErrorOf(TempPath("tervolt-no-such-dir\\blink.hex")), "File not found");
    EXPECT_EQ(ErrorOf(hex.Path()), "");
}

TEST(Win32HexFile, OnlyARegularFileIsOpened) {
    // A directory, with or without its last backslash, and a device name:
    // nothing is opened, nothing is read, nothing is thrown.
    std::string dir = TempPath("");
    // COM1 stays out of it: in a Wine prefix it is the machine's console.
    for (const std::string& path : {dir, dir.substr(0, dir.size() - 1), std::string("NUL"),
                                    dir + "nul.hex", dir + "CON", std::string("\\\\.\\NUL")}) {
        engine::HexFile file(path);
        EXPECT_FALSE(file.IsRegular()) << path;
        EXPECT_TRUE(file.AtEnd()) << path;
    }
    const TempFile hex("tervolt-regular.hex", ":00000001FF\r\n");
    engine::HexFile file(hex.Path());
    EXPECT_TRUE(file.IsRegular());
    const engine::PassDigest digest = file.ReadRest();
    EXPECT_EQ(digest.sizeAtOpen, 13);
    EXPECT_EQ(digest.sizeAtEnd, 13);
    EXPECT_EQ(digest.lines, 1u);
    EXPECT_TRUE(digest.stillAtPath);
    EXPECT_NE(digest.identity, base::FileIdentity{});
}

// A record or a log is appended only to a regular file: a device name is
// refused before anything is opened (NUL would swallow every line), and a
// file shared with other writers and readers takes the lines at its end.
TEST(Win32AppendFile, OnlyARegularFileTakesTheLines) {
    const std::string dir = TempPath("");
    for (const std::string& path :
         {std::string("NUL"), dir + "nul.log", dir + "CON", std::string("\\\\.\\NUL"), dir}) {
        base::AppendFile file;
        EXPECT_EQ(file.Open(path), base::kNotRegularFile) << path;
        EXPECT_FALSE(file.IsOpen()) << path;
    }
    const TempFile log("tervolt-append.log", "first\r\nhal");
    base::AppendFile file;
    ASSERT_EQ(file.Open(log.Path()), 0);
    EXPECT_EQ(file.SizeAtOpen(), 10u);
    EXPECT_EQ(file.Append("next\n"), 0);
    file.Close();
    HANDLE h = ::CreateFileA(log.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char text[64] = {};
    DWORD got = 0;
    ::ReadFile(h, text, sizeof text, &got, nullptr);
    ::CloseHandle(h);
    EXPECT_EQ(std::string(text, got), "first\r\nhal\nnext\n");
}

TEST(Win32HexFile, ErrorCodesMapOntoTheSameTexts) {
    const struct {
        DWORD error;
        const char* text;
    } cases[] = {
        {.error = ERROR_FILE_NOT_FOUND, .text = "File not found"},
        {.error = ERROR_PATH_NOT_FOUND, .text = "File not found"},
        {.error = ERROR_INVALID_NAME, .text = "Invalid filename"},
        {.error = ERROR_TOO_MANY_OPEN_FILES, .text = "Too many open files"},
        {.error = ERROR_ACCESS_DENIED, .text = "File access denied"},
        {.error = ERROR_DISK_FULL, .text = "Disk full"},
        {.error = ERROR_SHARING_VIOLATION, .text = "I/O error 32"},
        {.error = ERROR_LOCK_VIOLATION, .text = "I/O error 33"},
        {.error = ERROR_CRC, .text = "I/O error 23"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::Win32FileErrorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace tervolt
