// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One pass over the HEX file: opened for reading only, shared with readers
// only, and cut into lines by LineReader. While the pass holds the file it
// keeps a shared lock on it, so a program that locks it exclusively (to
// write it) has to wait, and a file that such a program holds cannot be
// opened ("I/O error 32").
//
// Only a regular file is read. Anything else (a FIFO, /dev/zero, a
// directory, a terminal) is never opened, or if it was swapped in under the
// name it is opened without blocking and then read as holding nothing; the
// pass says so through IsRegular() and in its digest, so it can never block
// or feed the run an endless stream.
//
// Each pass keeps a digest of what it read (identity, size, a running hash
// of every byte, the line count), so the run can tell whether the check,
// the counting pass and the writing pass all saw the same file.
//
// The file was checked when it was chosen; if it has vanished, become
// unreadable or is locked by now, nobody in the run can handle that, so
// every failure here throws RunError with the run-time's text for the error.
// How the file is opened and told apart is the system's (base/shared_read_file.h).

#include <cstdint>
#include <memory>
#include <string>

#include "base/shared_read_file.h"
#include "engine/line_reader.h"

namespace tervolt::engine {

// What one pass read of the file, from its start to its physical end.
struct PassDigest {
    bool regular = false;
    base::FileIdentity identity;
    std::int64_t sizeAtOpen = 0;
    std::int64_t sizeAtEnd = 0;
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0;
    std::uint64_t lines = 0;  // up to the end of the text (Ctrl-Z or physical end)
    // Whether the path still named the file read when the pass ended; a
    // file replaced under its name (a build that writes a new one and
    // renames it) reads as the old one to the end of the pass.
    bool stillAtPath = false;

    bool operator==(const PassDigest&) const = default;
};

class HexFile {
public:
    explicit HexFile(const std::string& path);
    HexFile(const HexFile&) = delete;
    HexFile& operator=(const HexFile&) = delete;

    bool IsRegular() const { return digest_.regular; }

    bool AtEnd() { return reader_.AtEnd(); }
    bool Next(std::string& line);
    // The whole length of the line Next gave last (only its head is kept).
    std::uint64_t LastLength() const { return reader_.LastLength(); }

    // The number of lines from here to the end of the text.
    std::size_t CountLines();
    // Reads whatever the pass has not read yet, to the physical end, and
    // gives the digest of the whole pass.
    PassDigest ReadRest();

private:
    std::string_view ReadChunk();
    std::size_t ReadFile(char* buffer, std::size_t n);

    std::string path_;
    base::SharedReadFile file_;
    std::unique_ptr<char[]> buffer_;
    LineReader reader_;
    PassDigest digest_;
};

}  // namespace tervolt::engine
