// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/console_keys.h"

#include "base/shared_read_file.h"
#include "cli/system/interrupt.h"
#include "engine/texts.h"
#include "monitor/monitor.h"

namespace tervolt::cli {
namespace {

// Turns what is typed at a console into calls on ConsoleActions, and into a KeyStep that tells the
// console's loop whether to go on. On a terminal, Take hands over one byte at a time: to TakeKey,
// which decodes commands after the prefix, or, while fileName_ holds a value, to TakeNameKey,
// which gathers a file name and passes it to SendFile. Both afterPrefix_ and fileName_ outlive a
// call to Take, so a command or a name may arrive split over several reads.
constexpr char kCtrlC = 0x03;
constexpr char kEscape = 0x1B;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7F;

// The whole file, or nothing with `why` said.
std::optional<std::string> ReadWhole(const std::string& path, std::string& why) {
    try {
        base::SharedReadFile file(path);
        if (!file.IsOpen()) {
            why = "not a regular file";
            return std::nullopt;
        }
        std::string bytes;
        // A read of 0 bytes ends the loop; appending by length keeps NUL bytes in the file.
        char buffer[4096];
        while (const std::size_t got = file.Read(buffer, sizeof buffer)) bytes.append(buffer, got);
        return bytes;
    } catch (const std::exception& error) {
        // A failed allocation for a huge file lands here too, so it becomes a message and the
        // console goes on.
        why = error.what();
        return std::nullopt;
    }
}

}  // namespace

monitor::LineEnd ConsoleLineEnd(MonitorEol eol) {
    switch (eol) {
        case MonitorEol::Lf:
            return monitor::LineEnd::Lf;
        case MonitorEol::CrLf:
            return monitor::LineEnd::CrLf;
        case MonitorEol::Cr:
            break;
    }
    return monitor::LineEnd::Cr;
}

ConsoleKey DecodeConsoleKey(char key, bool& afterPrefix) {
    if (afterPrefix) {
        // Cleared before the key is looked at, so the prefix covers exactly one key, even an
        // unknown one: after Ctrl-T x a, the x is dropped and the a is sent.
        afterPrefix = false;
        switch (key) {
            case 'q':
            case 'Q':
                return ConsoleKey::End;
            case 'f':
            case 'F':
                return ConsoleKey::WriteAgain;
            case 'r':
            case 'R':
                return ConsoleKey::Reset;
            case 's':
            case 'S':
                return ConsoleKey::SendFile;
            case 't':
            case 'T':
                return ConsoleKey::Timestamps;
            case 'h':
            case 'H':
            case '?':
                return ConsoleKey::Help;
            case kPrefixKey:  // Ctrl-T twice sends one
                return ConsoleKey::Send;
            default:
                return ConsoleKey::Nothing;
        }
    }
    if (key == kPrefixKey) {
        afterPrefix = true;
        return ConsoleKey::Prefix;
    }
    if (key == kCtrlC)
        return ConsoleKey::End;
    if (key == '\r' || key == '\n')
        return ConsoleKey::LineEnd;
    return ConsoleKey::Send;
}

std::string ConsoleKeysHelp() {
    return "--- console keys: Ctrl-T then ---\n"
           "  q       end the console (Ctrl-C too)\n"
           "  f       write the HEX file again, then back to the console\n"
           "  r       reset as after writing (--reset-after), the program starts again\n"
           "  s       send a file to the program as it is, line by line\n"
           "  t       time stamps on or off, on the screen and in the log\n"
           "  h       this help\n"
           "  Ctrl-T  send Ctrl-T itself";
}

std::string ResetText(const engine::ResetSequence& sequence) {
    if (sequence.mode == engine::ResetSequence::Mode::Manual)
        return engine::kInfoPressReset;
    return "reset: " + engine::DescribeResetSequence(sequence);
}

KeyStep ConsoleKeys::Take(std::string_view typed) {
    if (!terminal_) {
        // Piped input has no command keys: 0x14 and 0x03 are plain data here and go out with the
        // rest of the chunk.
        actions_.Send(typed, true);
        return KeyStep::Go;
    }
    for (const char key : typed) {
        // Chosen anew for each byte, since one chunk can hold Ctrl-T s, the name, Enter and
        // further keys. A step other than Go drops the rest of the chunk.
        const KeyStep step = fileName_ ? TakeNameKey(key) : TakeKey(key);
        if (step != KeyStep::Go)
            return step;
    }
    return KeyStep::Go;
}

KeyStep ConsoleKeys::TakeKey(char key) {
    switch (DecodeConsoleKey(key, afterPrefix_)) {
        case ConsoleKey::End:
            return KeyStep::End;
        case ConsoleKey::WriteAgain:
            return actions_.WriteAgain();
        case ConsoleKey::Reset:
            Reset();
            return KeyStep::Go;
        case ConsoleKey::SendFile:
            // An empty but present name is what routes the following keys to TakeNameKey.
            fileName_.emplace();
            actions_.Prompt("");
            return KeyStep::Go;
        case ConsoleKey::Timestamps:
            ToggleTimestamps();
            return KeyStep::Go;
        case ConsoleKey::Help:
            actions_.Say(ConsoleKeysHelp());
            return KeyStep::Go;
        case ConsoleKey::LineEnd:
            // Passed as typed, so --omap applies to the line end that --eol chose as well.
            actions_.Send(monitor::LineEndBytes(ConsoleLineEnd(choices_.eol)), true);
            return KeyStep::Go;
        case ConsoleKey::Send:
            actions_.Send(std::string_view(&key, 1), true);
            return KeyStep::Go;
        case ConsoleKey::Prefix:
        case ConsoleKey::Nothing:
            return KeyStep::Go;
    }
    return KeyStep::Go;
}

// The name of the file Ctrl-T s sends, typed key by key: Enter sends it,
// Escape or Ctrl-C gives up, Backspace takes the last character back.
KeyStep ConsoleKeys::TakeNameKey(char key) {
    std::string& name = *fileName_;
    if (key == '\r' || key == '\n') {
        // Copied first because name refers into fileName_, which the reset destroys. The reset
        // must come before SendFile: its ShowFor can lead back into Take while the console waits
        // for a lost adapter, and those keys must not be added to the old name.
        const std::string path = name;
        fileName_.reset();
        if (path.empty()) {
            actions_.Tell("no file sent");
            return KeyStep::Go;
        }
        return SendFile(path);
    }
    if (key == kEscape || key == kCtrlC) {
        fileName_.reset();
        actions_.Tell("no file sent");
        return KeyStep::Go;
    }
    if (key == kBackspace || key == kDelete) {
        if (!name.empty())
            name.pop_back();
    } else if (static_cast<unsigned char>(key) >= 0x20) {
        // The unsigned comparison keeps UTF-8 names whole: where char is signed, 0xC3 is -61 and
        // would be dropped as a control byte.
        name += key;
    }
    actions_.Prompt(name);
    return KeyStep::Go;
}

// The program restarts as after the download: the reset after the end
// command, whatever the board is wired for, on every port at once.
void ConsoleKeys::Reset() {
    actions_.Tell(ResetText(resetAfter_));
    // The ports stay owned by the console; a single board's console gives an empty list while its
    // adapter is away.
    const std::vector<serial::SerialPort*> ports = actions_.ResetPorts();
    monitor::PulseReset(ports, resetAfter_);
}

void ConsoleKeys::ToggleTimestamps() {
    timestamps_ = !timestamps_;
    actions_.SetTimestamps(timestamps_);
    actions_.Tell(timestamps_ ? "time stamps on" : "time stamps off");
}

// The file's bytes as they are, a line at a time with a pause after each,
// what the program answers shown between them.
KeyStep ConsoleKeys::SendFile(const std::string& path) {
    std::string why;
    const std::optional<std::string> bytes = ReadWhole(path, why);
    if (!bytes) {
        // Say rather than Tell, so the reason appears even when quiet; an unreadable file does not
        // end the console.
        actions_.Say("tervolt-cli: cannot send " + path + ": " + why);
        return KeyStep::Go;
    }
    actions_.Tell("sending " + path + " (" + std::to_string(bytes->size()) + " bytes)");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes->size();) {
        const std::size_t end = bytes->find('\n', at);
        // The newline stays with its line, and a last line without one still counts: "ab\ncd" goes
        // out as bytes 0 to 2, then 3 to 4, and makes 2 lines. An empty file sends nothing and
        // reports 0 lines.
        const std::size_t next = end == std::string::npos ? bytes->size() : end + 1;
        actions_.Send(std::string_view(*bytes).substr(at, next - at), false);
        ++lines;
        at = next;
        // This is both the pause and the time in which answers are shown; false means the console
        // must end, so the rest of the file is left unsent.
        if (!actions_.ShowFor(kSendFileLinePause))
            return KeyStep::Failed;
        if (Interrupted()) {
            actions_.Tell("sending stopped after " + std::to_string(lines) + " lines");
            return KeyStep::Go;
        }
    }
    actions_.Tell("sent " + path + ": " + std::to_string(lines) + " lines");
    return KeyStep::Go;
}

}  // namespace tervolt::cli
