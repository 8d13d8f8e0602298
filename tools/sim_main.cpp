// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-sim: the virtual bootloader as a program of its own. It opens a
// pseudo-terminal, prints the device path for the host to open, and answers
// as the bootloader of a PIC16F87x would until it is stopped (or, with
// --once, until one download has ended).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/atomic_file.h"
#include "base/version.h"
#include "engine/hex_record.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace {

using tervolt::TargetBehaviour;

// Four words of flash are erased and written as one block in about 4 ms.
constexpr long kDefaultWordTimeUs = 1000;

constexpr const char* kHelp =
    "Usage: tervolt-sim [OPTION]...\n"
    "Plays the serial bootloader of a PIC16F87x on a pseudo-terminal and prints\n"
    "the device path for the host to open. It holds program words below 0x2000\n"
    "and EEPROM data from 0x2100, filled from the write packets it accepts, and\n"
    "refuses a packet whose checksum is wrong.\n"
    "\n"
    "  --link PATH             also make PATH a symlink to the device (removed on exit)\n"
    "  --dump FILE             on each end command, write what was received to FILE as\n"
    "                          Intel HEX (byte addresses, words low byte first)\n"
    "  --pace                  answer no faster than a real chip: the line time of the\n"
    "                          bytes at the speed the host set, plus a write time per word\n"
    "  --word-time MICROSECONDS  write time per word with --pace (default 1000)\n"
    "  --ignore-probes N       leave the first N probes unanswered\n"
    "  --silent-after N        after N accepted write packets of a download, answer\n"
    "                          nothing (a probe after writes starts the next download)\n"
    "  --wrong-reply-after N   after N accepted write packets of a download, refuse\n"
    "                          every packet\n"
    "  --once                  exit after the first end command (status 1 when the\n"
    "                          dump could not be written)\n"
    "  --help                  show this text\n"
    "  --version               show the version and licence\n"
    "\n"
    "Stops cleanly on SIGINT or SIGTERM.\n";

struct SimOptions {
    std::optional<std::string> link;
    std::optional<std::string> dump;
    TargetBehaviour behaviour;
    bool once = false;
    bool help = false;
    bool version = false;
};

const std::string kVersionText =
    std::string("tervolt-sim ") + tervolt::kVersion +
    "\n"
    "Licence GPL-2.0-or-later: GNU General Public License, version 2 or any\n"
    "later version. There is NO WARRANTY, to the extent permitted by law.\n";

std::optional<unsigned long> ReadCount(std::string_view text) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

// Stands for the value of a value option that ends the command line.
constexpr const char* kMissing = "\x01";

constexpr const char* kFlags[] = {"--help", "--version", "--once", "--pace"};
constexpr const char* kPaths[] = {"--link", "--dump"};
constexpr const char* kCounts[] = {"--word-time", "--ignore-probes", "--silent-after",
                                   "--wrong-reply-after"};

bool IsOneOf(const std::string& name, std::span<const char* const> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What the parser is given: a flag with a value is refused here, in our
// words; "--name=" stays an empty value rather than taking the next word.
std::variant<std::vector<std::string>, std::string> SplitWords(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) {
            words.push_back(arg);
        } else if (IsOneOf(name, kFlags)) {
            return name + " takes no value";
        } else if (eq + 1 == arg.size() && (IsOneOf(name, kPaths) || IsOneOf(name, kCounts))) {
            words.push_back(name);
            words.emplace_back();
        } else {
            words.push_back(arg);
        }
    }
    return words;
}

// The values a value option was given, in order; none for one that ends the
// command line.
std::vector<std::optional<std::string>> ValuesOf(const CLI::App& app, const std::string& name) {
    std::vector<std::optional<std::string>> values;
    const CLI::Option* option = app.get_option(name);
    const auto& results = option->results();
    for (std::size_t i = 0; i < option->count(); ++i) {
        if (i < results.size() && results[i] != kMissing)
            values.push_back(results[i]);
        else
            values.push_back(std::nullopt);
    }
    return values;
}

// The last count given to `name`, or the reason it is no count.
std::variant<std::optional<unsigned long>, std::string> LastCount(const CLI::App& app,
                                                                  const std::string& name) {
    std::optional<unsigned long> last;
    for (const auto& text : ValuesOf(app, name)) {
        if (!text)
            return name + " needs a number";
        last = ReadCount(*text);
        if (!last)
            return name + " needs a number, not '" + *text + "'";
    }
    return last;
}

// Reads the options CLI11 found into `options`, or says what is wrong.
std::optional<std::string> ReadOptions(const CLI::App& app, SimOptions& options) {
    if (!app.remaining().empty())
        return "unknown argument '" + app.remaining().front() + "'";
    options.help = app.count("--help") > 0;
    options.version = app.count("--version") > 0;
    options.once = app.count("--once") > 0;
    options.behaviour.pace = app.count("--pace") > 0;
    for (const char* name : kPaths)
        for (const auto& path : ValuesOf(app, name)) {
            if (!path || path->empty())
                return std::string(name) + " needs a path";
            (std::string_view(name) == "--link" ? options.link : options.dump) = *path;
        }
    std::optional<unsigned long> counts[std::size(kCounts)];
    for (std::size_t i = 0; i < std::size(kCounts); ++i) {
        auto count = LastCount(app, kCounts[i]);
        if (const auto* why = std::get_if<std::string>(&count))
            return *why;
        counts[i] = std::get<std::optional<unsigned long>>(count);
    }
    const long wordTime = counts[0] ? static_cast<long>(*counts[0]) : kDefaultWordTimeUs;
    if (counts[1])
        options.behaviour.ignoreProbes = static_cast<unsigned>(*counts[1]);
    if (counts[2])
        options.behaviour.silentAfter = static_cast<unsigned>(*counts[2]);
    if (counts[3])
        options.behaviour.wrongReplyAfter = static_cast<unsigned>(*counts[3]);
    options.behaviour.wordWriteTime = std::chrono::microseconds(wordTime);
    return std::nullopt;
}

// Fills `options`, or returns the reason the command line is wrong.
std::optional<std::string> Parse(int argc, char** argv, SimOptions& options) {
    auto words = SplitWords(argc, argv);
    if (const auto* why = std::get_if<std::string>(&words))
        return *why;
    CLI::App app{"tervolt-sim"};
    app.set_help_flag();
    app.allow_extras(true);
    app.allow_windows_style_options(false);
    for (const char* name : kFlags) app.add_flag(name)->disable_flag_override();
    std::vector<const char*> valued(std::begin(kPaths), std::end(kPaths));
    valued.insert(valued.end(), std::begin(kCounts), std::end(kCounts));
    for (const char* name : valued)
        app.add_option(name)
            ->expected(0, 1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)
            ->default_str(kMissing);
    auto& args = std::get<std::vector<std::string>>(words);
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    return ReadOptions(app, options);
}

// The --link symlink, removed again on every way out, as long as it still
// points at our device (someone may have replaced it meanwhile).
class Link {
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        if (path_.empty())
            return;
        char buffer[4096];
        const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
        if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)) == target_)
            ::unlink(path_.c_str());
    }
    // A stale symlink from a run that was killed is replaced; any other file
    // at the path is left alone and the link refused.
    bool Make(const std::string& path, const std::string& target) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                return false;
            }
            ::unlink(path.c_str());
        }
        if (::symlink(target.c_str(), path.c_str()) != 0)
            return false;
        path_ = path;
        target_ = target;
        return true;
    }

private:
    std::string path_;
    std::string target_;
};

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    if (const auto error = Parse(argc, argv, options)) {
        std::cerr << "tervolt-sim: " << *error << "\nTry 'tervolt-sim --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << kHelp;
        return 0;
    }
    if (options.version) {
        std::cout << kVersionText;
        return 0;
    }

    // Blocked before the target's thread starts, so it inherits the mask and
    // the signals are taken only here, by sigtimedwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        tervolt::VirtualTarget target(options.behaviour);
        Link link;
        if (options.link && !link.Make(*options.link, target.DevicePath())) {
            std::cerr << "tervolt-sim: cannot make the link " << *options.link << ": "
                      << std::strerror(errno) << "\n";
            return 1;
        }

        std::atomic<unsigned> downloads{0};
        std::atomic<bool> dumpFailed{false};
        target.BeforeEndReply([&] {
            unsigned sent = 0, accepted = 0;
            for (const auto& c : target.Commands()) {
                if (c.command != tervolt::kWriteCommand)
                    continue;
                ++sent;
                accepted += c.accepted;
            }
            const auto memory = target.Memory();
            std::cerr << "tervolt-sim: end command after " << sent << " write packets (" << accepted
                      << " accepted), " << memory.size() << " words held\n";
            if (options.dump) {
                // Complete for any reader by the time the host hears the
                // reply, without waiting on the disk: a loaded disk must not
                // make the host's reply time run out.
                if (tervolt::ReplaceFileAtomically(*options.dump, tervolt::WordsToHex(memory),
                                                   tervolt::Durability::Visible)) {
                    std::cerr << "tervolt-sim: dump written to " << *options.dump << "\n";
                } else {
                    std::cerr << "tervolt-sim: cannot write " << *options.dump << ": "
                              << std::strerror(errno) << "\n";
                    dumpFailed = true;
                }
            }
        });
        target.OnCommand([&](const tervolt::ReceivedCommand& c) {
            if (c.command == tervolt::kEndCommand)
                ++downloads;
        });

        std::cout << target.DevicePath() << std::endl;

        const timespec tick{0, 100 * 1000 * 1000};
        for (;;) {
            const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
            if (signal > 0)
                break;
            if (options.once && downloads > 0)
                break;
        }
        target.Vanish();
        if (dumpFailed)
            return 1;
    } catch (const std::exception& e) {
        std::cerr << "tervolt-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
