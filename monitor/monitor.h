// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console on the port after a download: what the freshly written
// program sends, turned into text to show, and what the operator types, sent
// back. No toolkit here, so the command line and the windows share it; each
// front end only decides where the text goes and when to poll.
//
// Three pieces, each usable alone:
// - Formatter: pure; fed the bytes as they came, in chunks of any size, it
//   returns display text and keeps its state across chunks (a line split
//   between two reads, a hex row half full, whether the next byte starts a
//   line).
// - LineJoiner: for several boards on one screen; it hands out whole lines
//   only, each led by its board's prefix, so two boards never mix in a line.
// - LogFile: the same text appended to a file, flushed at each line end.
// - Session: the open port, owned or borrowed, read with a short limit so
//   that a front end's loop or timer never blocks long.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "serial/serial_port.h"

namespace tervolt::monitor {

enum class Display {
    Escaped,  // bytes as they come; control characters other than CR, LF,
              // TAB and BS shown as \xNN so they cannot drive the terminal
    Raw,      // bytes exactly as they come
    Hex,      // rows of 16: offset, hex bytes, printable ASCII
};

struct FormatOptions {
    Display display = Display::Escaped;
    bool timestamps = false;  // wall-clock time at each line start
};

class Formatter {
public:
    using Clock = std::chrono::system_clock;

    explicit Formatter(FormatOptions options = {});

    // The display text of `bytes`, which arrived at `now` right after every
    // byte fed before. A hex row is shown once full (or at Flush); a time
    // stamp is put before the first byte of each line.
    std::string Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // What is held back (a hex row not yet full), shown now: at the end of
    // the console, or when the line has been quiet a while.
    std::string Flush();

    const FormatOptions& Options() const { return options_; }

private:
    void FeedEscaped(std::uint8_t byte, Clock::time_point now, std::string& out);
    void FeedHex(std::uint8_t byte, std::string& out);
    std::string HexRow() const;

    FormatOptions options_;
    bool atLineStart_ = true;
    std::uint64_t offset_ = 0;  // of the first byte of the row being filled
    std::string row_;           // the bytes of the hex row being filled
};

// "HH:MM:SS.mmm " in local time, the stamp put at a line start.
std::string TimeStamp(Formatter::Clock::time_point at);

// Whole lines of one board's text, each led by `prefix`.
class LineJoiner {
public:
    explicit LineJoiner(std::string prefix) : prefix_(std::move(prefix)) {}

    // The complete lines in what was held plus `text`, each with the prefix;
    // the rest is held for the next call.
    std::string Feed(std::string_view text);
    // What is held, as a line of its own (with a line end added), or "".
    std::string Flush();

private:
    std::string prefix_;
    std::string held_;
};

// The console's text appended to a file and written at each line end, so a
// log read while the program runs (or after a crash) has every whole line.
// Only a regular file (or a new one) is opened: see base/append_file.h.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { Close(); }

    // Opens `path` (UTF-8) for appending, creating it; false when it cannot
    // be, Error() saying why.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_.IsOpen(); }
    // False when what was to be written now could not be; a later line is
    // tried again, and starts a line of its own.
    bool Write(std::string_view text);
    // Writes what is held of a line not yet ended, and closes; false when
    // that write failed.
    bool Close();
    // Why the open or the last failed write failed ("No space left on
    // device", "not a regular file"); empty when nothing failed.
    std::string Error() const;

private:
    bool WriteOut(std::string_view text);

    AppendFile file_;
    std::string held_;  // the start of a line whose end has not come yet
    int error_ = 0;
};

// How long one Session::Poll waits for the first byte, and how long it goes
// on reading while bytes keep coming: short, so that keys and timers are
// heard between reads.
inline constexpr std::chrono::milliseconds kPollWait{20};

// The open port of a console. It is either handed over (the download's own
// port, never closed and reopened, so no line change resets the target
// again) or borrowed from an owner that outlives the session.
class Session {
public:
    Session(std::unique_ptr<SerialPort> owned, FormatOptions options);
    Session(SerialPort& borrowed, FormatOptions options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Switches the port to `baud` (0 leaves it) and sets the short read
    // limits; the modem lines stay as they are. False when the port refuses.
    bool Start(std::uint32_t baud);

    // Reads what arrives within kPollWait and returns its display text
    // ("" when nothing came). The raw bytes are appended to `raw` when given.
    std::string Poll(std::string* raw = nullptr);

    // Sends the operator's bytes; false when not all went out.
    bool Send(std::string_view bytes);

    // The text held back by the formatter, shown now.
    std::string Flush() { return formatter_.Flush(); }

    // True once the device went away (a USB adapter pulled).
    bool Vanished() const { return port_->Vanished(); }
    std::uint64_t BytesReceived() const { return received_; }

    SerialPort& Port() { return *port_; }
    // Gives the owned port back (for a new download on it); nullptr when
    // the port was borrowed.
    std::unique_ptr<SerialPort> Release();

private:
    std::unique_ptr<SerialPort> owned_;
    SerialPort* port_;
    Formatter formatter_;
    std::uint64_t received_ = 0;
};

// The bytes Enter sends.
enum class LineEnd { Cr, Lf, CrLf };
std::string_view LineEndBytes(LineEnd end);

}  // namespace tervolt::monitor
