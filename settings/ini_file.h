// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a settings file whole, and replacing it so that it is never seen
// half written: the new text goes to a temporary file beside it, is flushed
// to the disk, and is renamed over the old one.

#include <string>
#include <string_view>

namespace tervolt::ini {

enum class ReadStatus {
    Read,        // `text` holds the whole file
    Missing,     // nothing at the path
    Unreadable,  // something is there but cannot be read as a file
};

struct FileText {
    ReadStatus status = ReadStatus::Missing;
    std::string text;
};

// Reads the regular file at `path`. A directory, device or FIFO at the path
// is Unreadable (and a FIFO is never waited on).
FileText ReadFileText(const std::string& path);

// Replaces the file at `path` (or creates it) with `text`. A symbolic link
// is followed, so the file it names is replaced; an existing file keeps its
// permissions (and, where allowed, its owner), and one this process may not
// write is refused. False when the system refuses any step: the old file is
// then as it was, and no temporary file is left behind.
bool ReplaceFileText(const std::string& path, std::string_view text);

}  // namespace tervolt::ini
