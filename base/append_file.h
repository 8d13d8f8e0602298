// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file that lines are appended to (a jig's record, a console's log), and
// only ever a regular file: a FIFO with no reader would hold its open
// forever, and the open of a device can act on the device (a serial port
// raises its lines), so a name that leads to anything else is refused
// without being opened. A name that leads nowhere is a new file.
//
// Nothing is lost in silence: every append says whether all of it went,
// and why not (a full disk). A write the system cut short leaves part of a
// line at the end of the file; the next append then begins with a line
// break, so what follows starts a line of its own and every whole line in
// the file stays whole. A file an earlier run left that way is taken up
// the same way.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervolt::base {

// Open's answer for a name that leads to something other than a regular
// file (a FIFO, a device, a directory).
inline constexpr int kNotRegularFile = -1;

// The reason for a message: "not a regular file", or the system's text for
// an errno value.
std::string AppendErrorText(int error);

class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile() { Close(); }

    // Opens `path` (UTF-8) to append, creating it when missing: 0,
    // kNotRegularFile, or the errno value of the failure.
    int Open(const std::string& path);
    bool IsOpen() const;
    void Close();

    // The file's size when it was opened: 0 for a new or empty file.
    std::uint64_t SizeAtOpen() const { return sizeAtOpen_; }

    // Appends `text` whole, the rest of a short write written after it: 0
    // when all of it went, or the errno value of the write that failed.
    int Append(std::string_view text);

private:
    // The system's part: the open, which also says whether the file ends in
    // a line not yet ended; one write, the count written or -1 with `error`
    // set; the close.
    int OpenHandle(const std::string& path);
    long long WriteSome(const char* data, std::size_t n, int& error);
    void CloseHandle();

    // Writes `text` to its end; the errno value of a failure, or 0.
    int WriteAll(std::string_view text);

    std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE; -1 when closed
    std::uint64_t sizeAtOpen_ = 0;
    bool endsMidLine_ = false;  // the file's last byte is no line break
};

}  // namespace tervolt::base
