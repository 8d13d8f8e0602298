// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One pass over the HEX file: opened for reading only, shared with readers
// only, and cut into lines by LineReader. While the pass holds the file it
// keeps a shared lock on it, so a program that locks it exclusively (to
// write it) has to wait, and a file that such a program holds cannot be
// opened ("I/O error 32").
//
// The file was checked when it was chosen; if it has vanished, become
// unreadable or is locked by now, nobody in the run can handle that, so
// every failure here throws RunError with the run-time's text for the error.

#include <memory>
#include <string>

#include "engine/line_reader.h"
#include "engine/shared_read_file.h"

namespace tervolt {

class HexFile {
public:
    explicit HexFile(const std::string& path);
    HexFile(const HexFile&) = delete;
    HexFile& operator=(const HexFile&) = delete;

    bool AtEnd() { return reader_.AtEnd(); }
    bool Next(std::string& line) { return reader_.Next(line); }

    // The number of lines from here to the end of the text.
    std::size_t CountLines();

private:
    std::string_view ReadChunk();

    SharedReadFile file_;
    std::unique_ptr<char[]> buffer_;
    LineReader reader_;
};

}  // namespace tervolt
