// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The record a jig keeps: one line per try of a board, as JSON Lines or
// CSV, appended to a file that is never rewritten. Each line goes out in one
// write and is flushed at once, so a crash or a kill loses at most the board
// under way and never leaves half a line; a line a full disk cut short is
// told, and the next one starts a line of its own.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "base/refusal.h"

namespace tervolt::cli {

// `text` as a JSON string, quotes included. Control characters, quotes and
// backslashes are escaped; valid UTF-8 passes as it is; a byte that is not
// part of valid UTF-8 (a file name in another encoding) becomes U+FFFD, so
// the line stays valid JSON whatever the name held.
std::string JsonString(std::string_view text);

// `text` as a CSV field: quoted, with quotes doubled, when it holds a comma,
// a quote or a line break.
std::string CsvField(std::string_view text);

// "2024-05-01T09:30:12.345Z".
std::string UtcTime(std::chrono::system_clock::time_point when);

// One try of one board.
struct BoardRecord {
    std::chrono::system_clock::time_point started, ended;
    std::string slot;    // the slot's short name (or the name [Slots] gives it)
    std::string device;  // the node written
    std::string serial;  // the adapter's USB serial number
    std::string usb;     // "0403:6001"
    std::string file;    // the HEX file's name
    std::string sha256;
    std::string speed;
    bool eeprom = false;
    int attempt = 1;  // 1 for the first try
    std::size_t records = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    std::string result;  // "All OK !", "Writing error !", ...
    int status = 0;      // the exit status this try alone would give
    std::string reason;  // the stderr line's reason, on failure
    // With --expect: what the program had to answer, how it did ("answered",
    // "no answer", "fail pattern", ...) and the line of the verdict. JSON
    // Lines only: a CSV file's columns stay those of its header.
    std::string expected;
    std::string answered;
    std::string answer;
};

enum class RecordFormat { JsonLines, Csv };

std::string JsonRecordLine(const BoardRecord& record);
std::string CsvHeaderLine();
std::string CsvRecordLine(const BoardRecord& record);

class RecordFile;

// The record's file at `path`, opened to append, or why not ("PATH:
// reason"): it cannot be opened, the name leads to something other than a
// regular file, or a new (empty) CSV file cannot take its header line.
Result<std::unique_ptr<RecordFile>> OpenRecordFile(const std::string& path, RecordFormat format);

// The record's file, opened to append (OpenRecordFile). Lines from several
// boards' threads never mix: each is one write under a lock.
class RecordFile {
public:
    // Why the record's line could not be written (the system's reason in
    // `reason`); nothing when it was.
    std::optional<Refusal> Append(const BoardRecord& record);

    const std::string& Path() const { return path_; }
    // Whether any line could not be written: the boards went well, the run
    // did not, and its exit status says so.
    bool Lost() const { return lost_; }

private:
    friend Result<std::unique_ptr<RecordFile>> OpenRecordFile(const std::string&, RecordFormat);
    RecordFile(const std::string& path, RecordFormat format) : path_(path), format_(format) {}

    std::optional<Refusal> WriteLine(const std::string& line);

    std::mutex mutex_;
    const std::string path_;
    std::atomic<bool> lost_{false};
    AppendFile file_;
    const RecordFormat format_;
};

}  // namespace tervolt::cli
