// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/append_file.h"

#include <cerrno>
#include <cstring>

namespace tervolt::base {

// Appends text through the platform's WriteSome, looping until all of it is written or a write
// fails. Open drops any earlier handle first. endsMidLine_ carries an unfinished line from the
// open or the last write to the next Append.
std::string AppendErrorText(int error) {
    if (error == kNotRegularFile)
        return "not a regular file";
    return std::strerror(error);
}

int AppendFile::Open(const std::string& path) {
    Close();
    return OpenHandle(path);
}

bool AppendFile::IsOpen() const {
    return handle_ != -1;
}

void AppendFile::Close() {
    if (IsOpen())
        CloseHandle();
    handle_ = -1;
    sizeAtOpen_ = 0;
    endsMidLine_ = false;
}

int AppendFile::Append(std::string_view text) {
    if (!IsOpen())
        return EBADF;
    if (text.empty())
        return 0;
    // What a cut write left is a line of its own; the text starts the next.
    if (endsMidLine_) {
        if (const int error = WriteAll("\n"))
            return error;
    }
    return WriteAll(text);
}

int AppendFile::WriteAll(std::string_view text) {
    while (!text.empty()) {
        int error = 0;
        const long long n = WriteSome(text.data(), text.size(), error);
        if (n < 0 && error == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? error : EIO;
        // Updated after each piece, before a later one can fail: if "ab\n" stops after 2 bytes,
        // the last is 'b' and the flag stays true.
        endsMidLine_ = text[static_cast<std::size_t>(n) - 1] != '\n';
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace tervolt::base
