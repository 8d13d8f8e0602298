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
//   between two reads, a hex row half full, a character split between two
//   reads, whether the next byte starts a line). What it holds back is shown
//   once the line has been quiet a moment, so a short reply is seen at once.
// - LineJoiner: for several boards on one screen; it hands out whole lines
//   only, each led by its board's prefix, so two boards never mix in a line.
// - LogFile: the same text appended to a file, flushed at each line end.
// - Session: the open port, owned or borrowed, read with a short limit so
//   that a front end's loop or timer never blocks long; a front end that
//   waits for the port itself (SerialPort::Waitable) reads it only once it
//   stirs, and asks what the formatter holds when that falls due.
// - The console's own reset, and the modem lines it keeps, both as the
//   reset after the end command has them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/append_file.h"
#include "base/refusal.h"
#include "engine/reset_plan.h"
#include "monitor/byte_maps.h"
#include "serial/serial_port.h"

namespace tervolt::monitor {

enum class Display {
    Escaped,  // UTF-8 text as it comes; control characters other than CR,
              // LF, TAB and BS (the C1 ones U+0080-U+009F too) and bytes
              // that are no UTF-8 shown as \xNN, byte by byte, so they
              // cannot drive the terminal
    Raw,      // bytes exactly as they come
    Hex,      // rows of 16: offset, hex bytes, printable ASCII
};

// A hex row not yet full, or a character whose bytes have not all come, is
// held for what follows. It is shown once the line has been quiet this
// long...
inline constexpr std::chrono::milliseconds kHeldQuiet{30};
// ...or once its first byte has waited this long, so that a reply is seen
// within a tenth of a second even while bytes trickle in. A row takes 67 ms
// at 2400 Bd, so a steady stream still fills whole rows.
inline constexpr std::chrono::milliseconds kHeldLongest{75};

struct FormatOptions {
    Display display = Display::Escaped;
    bool timestamps = false;  // wall-clock time at each line start
};

class Formatter {
public:
    using Clock = std::chrono::system_clock;

    explicit Formatter(FormatOptions options = {});

    // The display text of `bytes`, which arrived at `now` right after every
    // byte fed before. A hex row is shown once full, a character once its
    // last byte has come; a time stamp is put before the first byte of
    // each line.
    std::string Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // What is held back, shown when it is due at `now` (see kHeldQuiet and
    // kHeldLongest): a hex row as a row of its own, the next bytes starting
    // a row at their own offset; the bytes of an unfinished character
    // escaped. "" when nothing is due.
    std::string Due(Clock::time_point now);

    // What is held back, shown now: at the end of the console.
    std::string Flush();

    // How long from `now` until what is held back is due; none when nothing
    // is held, so that a wait for it may end then and not before.
    std::optional<Clock::duration> DueIn(Clock::time_point now) const;

    const FormatOptions& Options() const { return options_; }
    // Time stamps from the next line start on, or none.
    void SetTimestamps(bool on) { options_.timestamps = on; }

private:
    void FeedText(std::uint8_t byte, Clock::time_point now, std::string& out);
    void FeedHex(std::uint8_t byte, std::string& out);
    // One byte, or the bytes of one character or of none, as shown, led by
    // a stamp at a line start.
    void ShowByte(std::uint8_t byte, bool asIs, Clock::time_point now, std::string& out);
    void ShowUnit(std::string_view bytes, bool asIs, Clock::time_point now, std::string& out);
    // The bytes of a character cut short, each escaped.
    void ShowUnfinished(Clock::time_point now, std::string& out);
    std::string HexRow() const;
    bool HeldLongEnough(Clock::time_point now) const;

    FormatOptions options_;
    bool atLineStart_ = true;
    std::uint64_t offset_ = 0;         // of the first byte of the row being filled
    std::string row_;                  // the bytes of the hex row being filled
    std::string character_;            // the bytes of a UTF-8 character so far
    std::size_t characterLength_ = 0;  // all its bytes, as its first says
    Clock::time_point heldSince_{};    // the first byte held came
    Clock::time_point lastByte_{};     // the last byte fed came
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
    // Part of a line is held.
    bool Holds() const { return !held_.empty(); }

private:
    std::string prefix_;
    std::string held_;
};

// The console's text appended to a file and written at each line end, so a
// log read while the program runs (or after a crash) has every whole line.
// Only a regular file (or a new one) is opened: see base/append_file.h.
class LogFile;

// The log at `path` (UTF-8), opened to append and created when missing, or
// why not, in the system's words ("Permission denied", "not a regular
// file").
base::Result<std::unique_ptr<LogFile>> OpenLogFile(const std::string& path);

class LogFile {
public:
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { Close(); }

    // Why what was to be written now could not be ("No space left on
    // device"), or nothing when it was; a later line is tried again, and
    // starts a line of its own.
    std::optional<base::Refusal> Write(std::string_view text);
    // Writes what is held of a line not yet ended, and closes; why that
    // write failed, when it did.
    std::optional<base::Refusal> Close();

private:
    friend base::Result<std::unique_ptr<LogFile>> OpenLogFile(const std::string&);
    LogFile() = default;

    std::optional<base::Refusal> WriteOut(std::string_view text);

    base::AppendFile file_;
    std::string held_;  // the start of a line whose end has not come yet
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
    Session(std::unique_ptr<serial::SerialPort> owned, FormatOptions options);
    Session(serial::SerialPort& borrowed, FormatOptions options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Switches the port to `baud` (0 leaves it) and sets the short read
    // limits; the modem lines stay as they are. False when the port refuses.
    bool Start(std::uint32_t baud);

    // Reads what arrives within kPollWait and returns its display text,
    // with what the formatter held and is due now ("" when there is
    // nothing to show). The raw bytes are appended to `raw` when given.
    // With `logged` given, it is set to the text the log holds: the same,
    // but of the bytes as they came, before the input map.
    std::string Poll(std::string* raw = nullptr, std::string* logged = nullptr);
    // What the formatter held and is due now, without reading the port: for
    // a front end that waits for the port's bytes itself and woke for
    // something else. `logged` as for Poll.
    std::string Due(std::string* logged = nullptr);
    // How long until Due has something to show; none while nothing is held.
    std::optional<std::chrono::milliseconds> DueIn() const;
    // What comes from the program is shown as `maps` turn it (--imap).
    void SetInputMap(ByteMaps maps) { inputMap_ = maps; }

    // Sends the operator's bytes; false when not all went out.
    bool Send(std::string_view bytes);

    // The text held back by the formatter, shown now.
    std::string Flush(std::string* logged = nullptr);
    void SetTimestamps(bool on);

    // True once the device went away (a USB adapter pulled).
    bool Vanished() const { return port_->Vanished(); }
    std::uint64_t BytesReceived() const { return received_; }

    serial::SerialPort& Port() { return *port_; }
    // Gives the owned port back (for a new download on it); nullptr when
    // the port was borrowed.
    std::unique_ptr<serial::SerialPort> Release();

private:
    // What is due at `now`, added to `text` and, with `logged`, to the log's
    // text of the bytes as they came, `asCame`.
    void AddDue(Formatter::Clock::time_point now, std::string& text, std::string& asCame,
                std::string* logged);

    std::unique_ptr<serial::SerialPort> owned_;
    serial::SerialPort* port_;
    Formatter formatter_;
    Formatter logFormatter_;  // of the bytes as they came, with an input map
    ByteMaps inputMap_;
    std::uint64_t received_ = 0;
};

// The console's reset (Ctrl-T r): the steps of `sequence`, the reset after
// the end command, on every port at once, each wait taken once for all;
// nothing for "none" or "manual". The program starts again as after the
// download, and the lines are left where that reset leaves them.
void PulseReset(std::span<serial::SerialPort* const> ports, const engine::ResetSequence& sequence);

// DTR and RTS put where `sequence` leaves them, off where it does not move
// them, as a download's end leaves them by default: the lines the program
// runs with, set as a console opens without a download and said again as it
// ends, so that nothing the console did leaves the target held in reset.
void HoldLinesAfter(serial::SerialPort& port, const engine::ResetSequence& sequence);

// What a console says when its port's device went away (a USB adapter
// pulled).
inline constexpr char kDeviceWentAway[] = "the device went away";

// The bytes Enter sends.
enum class LineEnd { Cr, Lf, CrLf };
std::string_view LineEndBytes(LineEnd end);

}  // namespace tervolt::monitor
