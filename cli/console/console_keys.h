// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's keys, for one board's console and for several boards' at
// once: what each key asks for, and the handler that does it through the
// console it serves. On a terminal keys follow a prefix, Ctrl-T: q ends, f
// writes the HEX file again, r gives the reset after the end command again,
// s sends a file, t turns time stamps on or off, h shows the keys; Ctrl-C
// ends too. Without a terminal, standard input goes to the port as it comes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/options.h"
#include "engine/reset_plan.h"
#include "monitor/monitor.h"
#include "serial/serial_port.h"

namespace tervolt::cli {

inline constexpr char kPrefixKey = 0x14;  // Ctrl-T

// What a key typed into a console asks for. After Ctrl-T: q ends, f writes
// again, r resets, s sends a file, t toggles time stamps, h (or ?) shows the
// keys, Ctrl-T itself is sent; any other key after it does nothing. Without
// it: Ctrl-C ends, Enter sends the line end, anything else is sent as it is.
enum class ConsoleKey {
    Send,
    LineEnd,
    Prefix,
    End,
    WriteAgain,
    Reset,
    SendFile,
    Timestamps,
    Help,
    Nothing
};

// Decodes `key`; `afterPrefix` says whether Ctrl-T came just before, and is
// left saying it for the next key.
ConsoleKey DecodeConsoleKey(char key, bool& afterPrefix);

// The bytes Enter sends, as --eol names them.
monitor::LineEnd ConsoleLineEnd(MonitorEol eol);

// The keys' help, as Ctrl-T h shows it, without its last line end.
std::string ConsoleKeysHelp();

// What Ctrl-T r says it does: "reset: DTR off, RTS on, 250 ms, RTS off",
// "reset: no pulse", or the request to press the target's reset.
std::string ResetText(const engine::ResetSequence& sequence);

// The pause after each line of a file Ctrl-T s sends, so that a program
// reading line by line keeps up (it has no flow control to say wait).
inline constexpr std::chrono::milliseconds kSendFileLinePause{20};

enum class KeyStep { Go, End, Failed };

// What a console does for its keys: one board's console on its port, or
// several boards' consoles, each to every board.
class ConsoleActions {
public:
    virtual ~ConsoleActions() = default;
    // Typed bytes (`typed`: mapped as --omap says) or a file's bytes as they
    // are, to the program.
    virtual void Send(std::string_view bytes, bool typed) = 0;
    virtual KeyStep WriteAgain() = 0;
    // The ports the reset pulses at once.
    virtual std::vector<serial::SerialPort*> ResetPorts() = 0;
    virtual void SetTimestamps(bool on) = 0;
    // What arrives meanwhile shown, for about `wait`; false when the
    // console is to end (the device went away, Ctrl-C).
    virtual bool ShowFor(std::chrono::milliseconds wait) = 0;
    // "--- text ---" on a line of the console's own, unless quiet.
    virtual void Tell(const std::string& text) = 0;
    // A line of the console's own, always.
    virtual void Say(const std::string& line) = 0;
    // The file name being typed, shown where the operator types it.
    virtual void Prompt(const std::string& text) = 0;
};

class ConsoleKeys {
public:
    ConsoleKeys(ConsoleActions& actions, const MonitorChoices& choices,
                engine::ResetSequence resetAfter, bool terminal)
        : actions_(actions),
          choices_(choices),
          resetAfter_(std::move(resetAfter)),
          terminal_(terminal),
          timestamps_(choices.timestamps) {}

    // What was typed, done.
    KeyStep Take(std::string_view typed);

private:
    KeyStep TakeKey(char key);
    KeyStep TakeNameKey(char key);
    void Reset();
    void ToggleTimestamps();
    KeyStep SendFile(const std::string& path);

    ConsoleActions& actions_;
    const MonitorChoices& choices_;
    engine::ResetSequence resetAfter_;
    bool terminal_;
    bool afterPrefix_ = false;
    bool timestamps_;
    std::optional<std::string> fileName_;  // being typed after Ctrl-T s
};

}  // namespace tervolt::cli
