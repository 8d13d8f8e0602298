// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a settings file whole. It is written back with
// ReplaceFileAtomically (base/atomic_file.h), so it is never seen half
// written.

#include <string>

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

}  // namespace tervolt::ini
