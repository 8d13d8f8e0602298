// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options.h"

#include <array>

#include "base/version.h"
#include "settings/choices.h"
#include "settings/port_map.h"

namespace tervolt::cli {
namespace {

// Turns the words of the command line into one Command: filled Options, a wish for the help or
// version text, or a usage error. ParseArguments() walks the words once from left to right and
// returns at the first error or text request, so what stands further left decides. Values are
// checked as they are met, while a missing HEXFILE can only be told after the last word.
// SpeedList() feeds both the refusal of a speed and the help from the table the check itself uses,
// so the three agree.
constexpr const auto& kSpeeds = kSpeedChoices;

// Seconds as decimal text ("30", "0.5"), to whole milliseconds, up to a day.
std::optional<std::chrono::milliseconds> ReadSeconds(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t seconds = 0;
    std::size_t i = 0;
    bool digits = false;
    // The limit is tested after each digit, so the sum cannot overflow however long the text is:
    // "864000" is refused at its sixth digit.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        seconds = seconds * 10 + static_cast<std::uint64_t>(text[i] - '0');
        digits = true;
        if (seconds > 86400)
            return std::nullopt;
    }
    std::uint64_t ms = seconds * 1000;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // The first digit after the point is worth 100 ms, the next 10, the third 1. From the
        // fourth on the scale is 0, so further digits are read but add nothing: "1.2345" gives
        // 1234 ms.
        std::uint64_t scale = 100;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            ms += static_cast<std::uint64_t>(text[i] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // "5." and ".5" both pass, but a lone "." has no digit and is refused. Text left over, as in
    // "5s" or "1.2.3", leaves i short of the end.
    if (!digits || i != text.size())
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

std::string SpeedList() {
    std::string list;
    for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
        // The word before the last entry is "or": three entries would read "a, b or c".
        if (i)
            list += i + 1 == kSpeeds.size() ? " or " : ", ";
        list += kSpeeds[i];
    }
    return list;
}

}  // namespace

Command ParseArguments(std::span<const std::string> args) {
    Options options;
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" and an empty argument count as HEXFILE here. haveFile is kept apart from the
        // text so that an empty name still uses up the one place, and is refused by its own
        // message after the loop.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (haveFile)
                return UsageError{"only one HEXFILE, not also '" + arg + "'"};
            options.hexFile = arg;
            haveFile = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        // Split at the first "=", so a value may hold more of them: "--port=/dev/a=b" gives
        // "/dev/a=b". The value is copied out before arg is cut down to the name.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Taking the next argument moves i on, so the loop does not read it again as an option or
        // file. Each branch must therefore call this once and keep the result. The next argument
        // is taken even when it begins with "-".
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // An option that takes a value must be named here as well as in a branch below, or its
        // "--name=value" form is refused before the branch is reached.
        const bool takesValue = arg == "--port" || arg == "--speed" || arg == "--search-timeout";
        if (!takesValue && inlineValue)
            return UsageError{arg + " takes no value"};

        if (arg == "--help" || arg == "-h")
            return ShowHelp{};
        if (arg == "--version")
            return ShowVersion{};
        if (arg == "--eeprom") {
            options.eeprom = true;
        } else if (arg == "--no-eeprom") {
            options.eeprom = false;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--port") {
            const auto port = value();
            if (!port)
                return UsageError{"--port needs COM1 to COM6 or a device path"};
            if (!IsDevicePath(*port) && PortMap::Number(*port) == 0)
                return UsageError{"--port wants COM1 to COM6 or a device path, not '" + *port +
                                  "'"};
            options.port = *port;
        } else if (arg == "--speed") {
            const auto speed = value();
            bool known = false;
            // A missing value leaves known false, so it gets the same refusal as a wrong one,
            // without the ", not ..." part.
            for (auto s : kSpeeds) known = known || (speed && *speed == s);
            if (!known)
                return UsageError{"--speed must be one of " + SpeedList() +
                                  (speed ? ", not '" + *speed + "'" : std::string())};
            options.speed = *speed;
        } else if (arg == "--search-timeout") {
            const auto text = value();
            const auto timeout = text ? ReadSeconds(*text) : std::nullopt;
            if (!timeout)
                return UsageError{"--search-timeout needs seconds from 0 (no limit) to 86400" +
                                  (text ? ", not '" + *text + "'" : std::string())};
            options.searchTimeout = *timeout;
        } else {
            return UsageError{"unknown option '" + args[i] + "'"};
        }
    }
    if (!haveFile)
        return UsageError{"no HEXFILE given"};
    if (options.hexFile.empty())
        return UsageError{"HEXFILE is empty"};
    return options;
}

std::string VersionText() {
    return std::string("tervolt-cli ") + kVersion + "\n";
}

// The speeds follow the table, but the 30 seconds are plain text here and have to be changed
// together with kDefaultSearchTimeout.
std::string HelpText() {
    return "Usage: tervolt-cli [OPTION]... HEXFILE\n"
           "Writes HEXFILE into a PIC through its serial bootloader: resets the target\n"
           "through RTS, searches for the bootloader, sends the program memory records\n"
           "(and the EEPROM data with --eeprom; the configuration words never), ends the\n"
           "download and resets the target again. Ctrl-C cancels.\n"
           "\n"
           "  --port NAME             COM1 to COM6 (through the \"Ports\" section of\n"
           "                          tervolt.ini) or a device path such as /dev/ttyUSB0\n"
           "  --speed BAUD            " +
           SpeedList() +
           "\n"
           "  --eeprom, --no-eeprom   write the EEPROM data too, or not\n"
           "  --search-timeout SECONDS  give up when the bootloader has not answered in\n"
           "                          this time (default 30; 0 searches until Ctrl-C)\n"
           "  --dry-run               open no port; list what a download would send, skip\n"
           "                          and pass over, and warn about format and checksum\n"
           "                          errors\n"
           "  --help                  show this text\n"
           "  --version               show the version\n"
           "\n"
           "Options left out come from tervolt.ini in the working directory when it\n"
           "exists (the window's settings); otherwise COM1, 19200 Bd, no EEPROM.\n"
           "The command line never writes that file.\n"
           "\n"
           "Exit status:\n"
           "  0    \"All OK !\": the download was accepted\n"
           "  1    the download failed (port, refused or timed-out packet, file error)\n"
           "  2    usage error, or HEXFILE does not exist\n"
           "  3    the bootloader was not found within the search timeout\n"
           "  130  cancelled (Ctrl-C)\n";
}

}  // namespace tervolt::cli
