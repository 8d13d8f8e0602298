// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a settings file whole, up to a size no settings file reaches. It
// is written back with ReplaceFileAtomically (base/atomic_file.h), so it is
// never seen half written.

#include <cstddef>
#include <string>

namespace tervolt::settings::ini {

enum class ReadStatus {
    Read,        // `text` holds the whole file
    Missing,     // nothing at the path
    Unreadable,  // something is there but cannot be read as a file
    TooLarge,    // a file longer than kMaxFileBytes; `text` is empty
};

// Four short keys and a port map fit many times over. A file beyond this is
// not a settings file anyone wrote, and reading it whole would cost memory
// in proportion to whatever it is.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

struct FileText {
    ReadStatus status = ReadStatus::Missing;
    std::string text;
};

// Reads the regular file at `path`. A directory, device or FIFO at the path
// is Unreadable (and a FIFO is never waited on). Never holds more than
// kMaxFileBytes + 1 bytes of it, even when the file grows while it is read.
FileText ReadFileText(const std::string& path);

}  // namespace tervolt::settings::ini
