// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line of tervolt-cli, taken apart and checked. Everything the
// command line leaves out comes from the settings file later.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/refusal.h"
#include "cli/answer/answer_match.h"
#include "engine/hex_record.h"
#include "monitor/byte_maps.h"

namespace tervolt::cli {

inline constexpr std::chrono::milliseconds kDefaultSearchTimeout{30000};

// The rates a UART and its driver commonly reach; the window offers six of
// them, the command line any in this range.
inline constexpr unsigned kMinSpeed = 300;
inline constexpr unsigned kMaxSpeed = 1000000;

enum class Verbosity {
    Quiet,    // the result line and errors only
    Normal,   // the download's texts and its progress
    Verbose,  // also each packet and reply
};

// The console on the port: after the download, or instead of it.
enum class MonitorStart { None, AfterDownload, Only };
enum class MonitorEol { Cr, Lf, CrLf };

struct MonitorChoices {
    MonitorStart start = MonitorStart::None;
    std::optional<std::uint32_t> baud;  // none: the download's speed
    bool raw = false;                   // control characters as they come
    bool hex = false;                   // offset, hex and ASCII
    bool timestamps = false;
    bool echo = false;  // typed characters shown locally too
    MonitorEol eol = MonitorEol::Cr;
    std::optional<std::string> log;  // appended to, flushed per line
    monitor::ByteMaps imap;          // what the program sends, as shown
    monitor::ByteMaps omap;          // what is typed, as sent
    // When the adapter goes away, wait for the same one to come back.
    bool reconnect = false;
};

struct Options {
    // Every --port in the order given ("COM1".."COM6", "auto", "all" or
    // device paths, in the spelling of PortArgument); one is a single
    // download, several (or "all") write their boards at once. None: the
    // settings file's port.
    std::vector<std::string> ports;
    std::optional<std::uint32_t> speed;  // in Bd, kMinSpeed..kMaxSpeed
    std::optional<bool> eeprom;
    // Zero: search until the bootloader answers or the operator cancels.
    std::chrono::milliseconds searchTimeout = kDefaultSearchTimeout;
    // How long a network port may take to connect and negotiate; none:
    // the serial library's default.
    std::optional<std::chrono::milliseconds> connectTimeout;
    // The reset sequences (engine/reset_plan.h), checked; none: the
    // settings file's, or the default.
    std::optional<std::string> reset;
    std::optional<std::string> resetAfter;
    bool dryRun = false;
    // Only what the file holds against the chip, with no port opened.
    bool info = false;
    // The chip, in the part table's spelling; none: the settings file's Part=.
    std::optional<std::string> part;
    // The program words the bootloader occupies: every --reserve given, in
    // order, since a bootloader may hold more than one range.
    std::vector<WordRange> reserve;
    // One board after another on the one port, until the operator ends.
    bool repeat = false;
    Verbosity verbosity = Verbosity::Normal;
    // The production jig: write each adapter as it is plugged in, until
    // Ctrl-C; `ports` then holds the patterns as typed.
    bool wait = false;
    // The record of every board's try, appended to this file.
    std::optional<std::string> logFile;
    bool logCsv = false;  // CSV instead of JSON Lines
    // How many more times a board whose end command was not acknowledged
    // is written again from the reset.
    unsigned retries = 0;
    // One JSON object per event on stdout instead of the human display.
    bool jsonEvents = false;
    // Left out: the settings file's File=.
    std::optional<std::string> hexFile;
    MonitorChoices monitor;
    // What the written program must answer after "All OK !".
    AnswerRules answer;
    bool exitOnVerdict = false;  // a --monitor console ends at the verdict
    // After the run, write the file again each time a new build lands.
    bool watch = false;
};

// What the command line asks for: a download (or dry run), a text to show,
// or a usage error with its reason.
struct ShowHelp {};
struct ShowVersion {};
struct ListPorts {};
// --doctor alone looks at this machine; with network ports (as HEXFILE or
// --port) it probes each of them instead.
struct RunDoctorCheck {
    std::vector<std::string> networkPorts;
    std::optional<std::chrono::milliseconds> connectTimeout;
};
// What the command line asks that cannot be done: the reason is told,
// with a pointer to --help, and the exit status is a usage error's.
using UsageError = Refusal;
using Command = std::variant<Options, ShowHelp, ShowVersion, ListPorts, RunDoctorCheck, UsageError>;

// `args` without the program name. Options may come as "--name value",
// "--name=value" or "-n value" (short ones also bundled, "-nq", or joined to
// their value, "-pCOM3"), before or after HEXFILE; "--" ends the options.
// Of --eeprom and --no-eeprom the last one counts, as of --quiet and
// --verbose.
Command ParseArguments(std::span<const std::string> args);

// Why `port`, when it is raw TCP (tcp://), cannot take the resets asked for
// (none given: the default one), told of `subject` ("--port 'COM3'"); nothing
// when it can, or is another port.
std::optional<Refusal> RefuseRawTcpReset(const std::string& subject, const std::string& port,
                                         const std::optional<std::string>& reset,
                                         const std::optional<std::string>& resetAfter);

// What --port means, in one spelling: COM1..COM6 in any case as "COMn",
// "auto" in any case as "auto", a path as it is, and a kernel name such as
// ttyUSB0 as its /dev path. Nothing for an empty name or a COM number out
// of range.
std::optional<std::string> PortArgument(std::string_view port);

// The long option nearest to a mistyped one ("--prot" -> "--port"), or
// nothing when none is close enough to be meant.
std::optional<std::string> NearestOption(std::string_view typed);

// Seconds as decimal text ("30", "0.5", ".25") to whole milliseconds, from 0
// to a day; nothing for anything else, and for a time above zero that is
// shorter than a millisecond (it would read as "no limit").
std::optional<std::chrono::milliseconds> ReadSeconds(std::string_view text);

// "0x1F00-0x1FFF" or "7936-8191" (word addresses, hex after 0x or decimal)
// to the words from one to the other; nothing unless both lie in program
// memory, the first not after the second.
std::optional<WordRange> ReadWordRange(std::string_view text);

std::string HelpText();
std::string VersionText();

}  // namespace tervolt::cli
