// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-sim: the virtual bootloader as a program of its own. It opens a
// pseudo-terminal, prints the device path for the host to open, and answers
// as the bootloader of a PIC16F87x would until it is stopped (or, with
// --once, until one download has ended).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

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
    std::string("tervolt-sim ") + tervolt::kVersion + "\n" + tervolt::kLicenceText;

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

// Fills `options`, or returns the reason the command line is wrong.
std::optional<std::string> Parse(int argc, char** argv, SimOptions& options) {
    long wordTime = kDefaultWordTimeUs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        auto count = [&](const char* name) -> std::optional<unsigned long> {
            const auto text = value();
            if (!text)
                throw std::string(name) + " needs a number";
            const auto n = ReadCount(*text);
            if (!n)
                throw std::string(name) + " needs a number, not '" + *text + "'";
            return n;
        };
        auto flag = [&] {
            if (inlineValue)
                throw arg + " takes no value";
        };
        try {
            if (arg == "--help") {
                flag();
                options.help = true;
            } else if (arg == "--version") {
                flag();
                options.version = true;
            } else if (arg == "--once") {
                flag();
                options.once = true;
            } else if (arg == "--pace") {
                flag();
                options.behaviour.pace = true;
            } else if (arg == "--link" || arg == "--dump") {
                const auto path = value();
                if (!path || path->empty())
                    return arg + " needs a path";
                (arg == "--link" ? options.link : options.dump) = *path;
            } else if (arg == "--word-time") {
                wordTime = static_cast<long>(*count("--word-time"));
            } else if (arg == "--ignore-probes") {
                options.behaviour.ignoreProbes = static_cast<unsigned>(*count("--ignore-probes"));
            } else if (arg == "--silent-after") {
                options.behaviour.silentAfter = static_cast<unsigned>(*count("--silent-after"));
            } else if (arg == "--wrong-reply-after") {
                options.behaviour.wrongReplyAfter =
                    static_cast<unsigned>(*count("--wrong-reply-after"));
            } else {
                return "unknown argument '" + std::string(argv[i]) + "'";
            }
        } catch (const std::string& why) {
            return why;
        }
    }
    options.behaviour.wordWriteTime = std::chrono::microseconds(wordTime);
    return std::nullopt;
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
