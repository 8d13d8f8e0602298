// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line of tervolt-cli, taken apart and checked. Everything the
// command line leaves out comes from the settings file later.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tervolt::cli {

// Exit statuses; scripts and Makefiles test these.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotFound = 3;
inline constexpr int kExitCancelled = 130;

inline constexpr std::chrono::milliseconds kDefaultSearchTimeout{30000};

struct Options {
    std::optional<std::string> port;   // "COM1".."COM6", or a device path
    std::optional<std::string> speed;  // one of the six speeds
    std::optional<bool> eeprom;
    // Zero: search until the bootloader answers or the operator cancels.
    std::chrono::milliseconds searchTimeout = kDefaultSearchTimeout;
    bool dryRun = false;
    std::string hexFile;
};

// What the command line asks for: a download (or dry run), a text to show,
// or a usage error with its reason.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string reason;
};
using Command = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

// `args` without the program name. Options may come as "--name value" or
// "--name=value", before or after HEXFILE; "--" ends the options. Of
// --eeprom and --no-eeprom the last one counts.
Command ParseArguments(std::span<const std::string> args);

// A device path is anything with a "/" in it (on Windows also a "\", or a
// COM name beyond the six, which is the device itself); anything else must
// be one of the six port names.
bool IsDevicePath(std::string_view port);

std::string HelpText();
std::string VersionText();

}  // namespace tervolt::cli
