// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-sim: the virtual bootloader as a program of its own. It opens a
// pseudo-terminal, prints the device path for the host to open, and answers
// as the bootloader of a PIC16F87x would until it is stopped (or, with
// --once, until one download has ended). SIGUSR1 is the board's reset
// button.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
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

using tervolt::sim::TargetBehaviour;

// Four words of flash are erased and written as one block in about 4 ms.
constexpr long kDefaultWordTimeUs = 1000;

// Runs a virtual target on a pseudo-terminal, set up from command-line options, until a signal or,
// with --once, a finished download ends it. Parse lets SplitWords check the arguments one by one
// against kRows, then has CLI11 convert them into SimOptions, whose behaviour part configures the
// target. The target calls back at end commands, where the dump is written and downloads are
// counted, while the loop in main polls the results between signals. The signal mask must be set
// before the target is built, and the callbacks are registered before the device path is printed.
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
    "  --reset-line LINE       the chip's reset hangs on LINE, rts or dtr, active when\n"
    "                          on; the target answers only after a reset. The host's\n"
    "                          lines do not reach a pseudo-terminal: SIGUSR1 presses\n"
    "                          the reset button instead\n"
    "  --reset-inverted        the reset line is active when off, so on a pseudo-\n"
    "                          terminal (where it stays off) the chip stays in reset\n"
    "  --once                  exit after the first end command (status 1 when the\n"
    "                          dump could not be written); with a program, once its\n"
    "                          banner and stream have gone out\n"
    "\n"
    "The written program, played after the end command and the reset that follows:\n"
    "  --app-banner TEXT       send TEXT once, 1 ms after the reset\n"
    "  --app-banner-pieces N   send the banner N bytes at a time, 30 ms apart\n"
    "  --app-echo              send back every byte received\n"
    "  --app-stream N          after the banner, send N bytes of a known pattern (lines\n"
    "                          of digits and letters ending in CR LF) as fast as the\n"
    "                          line takes them\n"
    "  --app-baud N            the program's speed: not enforced on a pty, but told\n"
    "                          beside the speed the host set when the program starts\n"
    "A probe byte while the program runs begins the next download.\n"
    "  --help                  show this text\n"
    "  --version               show the version and licence\n"
    "\n"
    "Stops cleanly on SIGINT or SIGTERM.\n";

// What Parse hands to main. An empty `link` or `dump` means the option was not given. The
// callbacks in main refer to this object while the target runs, so it has to be declared before
// the target and outlive it.
struct SimOptions {
    std::optional<std::string> link;
    std::optional<std::string> dump;
    TargetBehaviour behaviour;
    bool once = false;
    bool help = false;
    bool version = false;
};

const std::string kVersionText =
    std::string("tervolt-sim ") + tervolt::base::kVersion + "\n" + tervolt::base::kLicenceText;

std::optional<unsigned long> ReadCount(std::string_view text) {
    // Nine digits at most keep the value at 999999999 or less, which fits a 32-bit integer, so
    // neither the sum below nor the later conversion to unsigned or long can overflow. Signs,
    // blanks and an empty text are refused as well.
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

// The kind of value an option wants, which picks the check and the error message in SplitWords.
// Path refuses an empty value while Text only asks that one is present, and Line admits just "rts"
// and "dtr".
enum class Takes { Nothing, Path, Count, Text, Line };

struct OptionRow {
    const char* name;
    Takes takes;
};

// Each name here must also be registered with CLI11 in Parse, as a flag for Takes::Nothing and as
// an option otherwise. A name found only here would pass SplitWords and then be refused by the
// CLI11 parser.
constexpr std::array kRows{
    OptionRow{"--link", Takes::Path},
    OptionRow{"--dump", Takes::Path},
    OptionRow{"--pace", Takes::Nothing},
    OptionRow{"--word-time", Takes::Count},
    OptionRow{"--ignore-probes", Takes::Count},
    OptionRow{"--silent-after", Takes::Count},
    OptionRow{"--wrong-reply-after", Takes::Count},
    OptionRow{"--reset-line", Takes::Line},
    OptionRow{"--reset-inverted", Takes::Nothing},
    OptionRow{"--once", Takes::Nothing},
    OptionRow{"--app-banner", Takes::Text},
    OptionRow{"--app-banner-pieces", Takes::Count},
    OptionRow{"--app-echo", Takes::Nothing},
    OptionRow{"--app-stream", Takes::Count},
    OptionRow{"--app-baud", Takes::Count},
    OptionRow{"--help", Takes::Nothing},
    OptionRow{"--version", Takes::Nothing},
};

// Only the full name matches, so abbreviations are unknown arguments. The pointer leads into the
// constant table and stays valid for the whole run; null means no such option.
const OptionRow* FindRow(std::string_view name) {
    for (const auto& row : kRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

// The words CLI11 is given, or the first thing wrong with the command line.
using Split = std::variant<std::vector<std::string>, std::string>;

// A value is the next argument whatever it looks like, and each value is
// checked in the order given, so the first mistake is the one told. CLI11
// would take "--link --once" for two options and check values option by
// option; it is given "--name=value" with a value already found good.
Split SplitWords(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        // The split is at the first '=', so a value may hold more of them: "--app-banner=a=b"
        // gives the name "--app-banner" and the value "a=b".
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionRow* row = name.rfind("--", 0) == 0 ? FindRow(name) : nullptr;
        // argv[i] is still the argument as typed, so the message shows "--foo=1" whole although
        // `name` has been cut to "--foo".
        if (!row)
            return "unknown argument '" + std::string(argv[i]) + "'";
        if (row->takes == Takes::Nothing) {
            // `value` is set even when nothing follows the '=', so "--once=" is refused just like
            // "--once=1".
            if (value)
                return name + " takes no value";
            words.push_back(name);
            continue;
        }
        // Advancing i consumes the value, so the loop does not look at it as an option: "--link
        // --once" makes a link named "--once" and does not set the flag. With no argument left,
        // `value` stays empty and the checks below report it.
        if (!value && i + 1 < argc)
            value = argv[++i];
        if (row->takes == Takes::Text) {
            if (!value)
                return name + " needs a text";
            words.push_back(name + "=" + *value);
            continue;
        }
        if (row->takes == Takes::Path) {
            if (!value || value->empty())
                return name + " needs a path";
            words.push_back(name + "=" + *value);
            continue;
        }
        if (row->takes == Takes::Line) {
            if (!value || (*value != "rts" && *value != "dtr"))
                return name + " needs rts or dtr" + (value ? ", not '" + *value + "'" : "");
            words.push_back(name + "=" + *value);
            continue;
        }
        if (!value)
            return name + " needs a number";
        const auto count = ReadCount(*value);
        if (!count)
            return name + " needs a number, not '" + *value + "'";
        // Written anew from the number and not copied, so leading zeros are gone before CLI11
        // converts it: "0010" arrives as "10".
        words.push_back(name + "=" + std::to_string(*count));
    }
    return words;
}

// Fills `options`, or returns the reason the command line is wrong.
std::optional<std::string> Parse(int argc, char** argv, SimOptions& options) {
    Split split = SplitWords(argc, argv);
    if (auto* error = std::get_if<std::string>(&split))
        return *error;
    auto& words = std::get<std::vector<std::string>>(split);

    CLI::App app{"tervolt-sim"};
    app.set_help_flag();  // --help is ours, with its own text
    app.allow_windows_style_options(false);
    // CLI11 writes into these locals first. They are moved on into the optional fields only when
    // app.count says the option was given, which keeps "--silent-after 0" distinct from no
    // --silent-after at all.
    std::string link, dump, resetLine;
    long wordTime = kDefaultWordTimeUs;
    unsigned silentAfter = 0, wrongReplyAfter = 0;
    TargetBehaviour& behaviour = options.behaviour;
    const auto last = CLI::MultiOptionPolicy::TakeLast;  // given twice, the later one counts
    app.add_option("--link", link)->multi_option_policy(last);
    app.add_option("--dump", dump)->multi_option_policy(last);
    app.add_option("--word-time", wordTime)->multi_option_policy(last);
    // Bound straight to the field, so without the option the default set in TargetBehaviour stays.
    app.add_option("--ignore-probes", behaviour.ignoreProbes)->multi_option_policy(last);
    app.add_option("--silent-after", silentAfter)->multi_option_policy(last);
    app.add_option("--wrong-reply-after", wrongReplyAfter)->multi_option_policy(last);
    std::string banner;
    unsigned long streamBytes = 0, appBaud = 0, bannerPiece = 0;
    app.add_option("--app-banner", banner)->multi_option_policy(last);
    app.add_option("--app-stream", streamBytes)->multi_option_policy(last);
    app.add_option("--app-banner-pieces", bannerPiece)->multi_option_policy(last);
    app.add_option("--app-baud", appBaud)->multi_option_policy(last);
    app.add_option("--reset-line", resetLine)->multi_option_policy(last);
    for (const char* flag :
         {"--pace", "--reset-inverted", "--once", "--help", "--version", "--app-echo"})
        app.add_flag(flag);
    // CLI11 takes the arguments last first.
    std::reverse(words.begin(), words.end());
    try {
        app.parse(words);
    } catch (const CLI::Error& e) {  // not met: every word was checked above
        return e.what();
    }

    if (app.count("--link"))
        options.link = link;
    if (app.count("--dump"))
        options.dump = dump;
    if (app.count("--silent-after"))
        behaviour.silentAfter = silentAfter;
    if (app.count("--wrong-reply-after"))
        behaviour.wrongReplyAfter = wrongReplyAfter;
    // SplitWords let through only "rts" and "dtr", so whatever is not "dtr" here is "rts".
    if (app.count("--reset-line"))
        behaviour.resetLine =
            resetLine == "dtr" ? tervolt::engine::ResetLine::Dtr : tervolt::engine::ResetLine::Rts;
    behaviour.resetInverted = app.count("--reset-inverted") > 0;
    behaviour.pace = app.count("--pace") > 0;
    // Set with or without --pace; when --word-time is missing, this is the default of 1000
    // microseconds.
    behaviour.wordWriteTime = std::chrono::microseconds(wordTime);
    // Any one of these four options makes the target play a program, with the others at empty,
    // false or 0. --app-banner-pieces is not among them: it only shapes a banner, so alone it
    // leaves `program` unset.
    if (app.count("--app-banner") || app.count("--app-echo") || app.count("--app-stream") ||
        app.count("--app-baud")) {
        tervolt::sim::ProgramBehaviour program;
        program.banner = banner;
        program.echo = app.count("--app-echo") > 0;
        program.streamBytes = streamBytes;
        program.baud = static_cast<std::uint32_t>(appBaud);
        program.bannerPiece = bannerPiece;
        behaviour.program = program;
    }
    options.once = app.count("--once") > 0;
    options.help = app.count("--help") > 0;
    options.version = app.count("--version") > 0;
    return std::nullopt;
}

// The --link symlink, removed again on every way out, as long as it still
// points at our device (someone may have replaced it meanwhile).
class Link {
public:
    Link() = default;
    // Each object removes its link when it is destroyed, so a copy would take the link away while
    // the other object still stands for it.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() {
        // An empty path means that Make was not called or did not succeed, so there is nothing of
        // ours to remove.
        if (path_.empty())
            return;
        char buffer[4096];
        const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
        // readlink writes no terminating zero, so the view takes its length from n. A result of
        // -1, for instance when the link is already gone, leaves the path alone.
        if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)) == target_)
            ::unlink(path_.c_str());
    }
    // A stale symlink from a run that was killed is replaced; any other file
    // at the path is left alone and the link refused.
    bool Make(const std::string& path, const std::string& target) {
        struct stat st {};
        // lstat looks at the link itself. stat would follow it, and a link to a device that no
        // longer exists would look like a free path, after which symlink would fail.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                // No system call has failed here, so errno is set by hand: main prints
                // strerror(errno) whenever Make returns false.
                errno = EEXIST;
                return false;
            }
            ::unlink(path.c_str());
        }
        if (::symlink(target.c_str(), path.c_str()) != 0)
            return false;
        // Stored only after symlink has succeeded, so that after a failure the destructor does not
        // touch a path this object did not create.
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
    // Even the parser's own failure (no memory) is told, not left to abort.
    try {
        SimOptions options;
        // A wrong command line ends with status 2, failures while running with 1. Because parsing
        // comes first, "--help --bogus" reports the mistake and does not show the help.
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
        // A hangup ends the loop like SIGINT and SIGTERM do, so closing the terminal also gets the
        // link removed on the way out.
        sigaddset(&stopSignals, SIGHUP);
        sigaddset(&stopSignals, SIGUSR1);  // the reset button
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        tervolt::sim::VirtualTarget target(options.behaviour);
        // Declared after the target and so destroyed before it: the symlink is gone before the
        // target's destructor runs.
        Link link;
        if (options.link && !link.Make(*options.link, target.DevicePath())) {
            std::cerr << "tervolt-sim: cannot make the link " << *options.link << ": "
                      << std::strerror(errno) << "\n";
            return 1;
        }

        // Shared between the callbacks and the loop below. They are atomic because the callbacks
        // may run on the target's thread while main reads them.
        std::atomic<unsigned> downloads{0};
        std::atomic<bool> dumpFailed{false};
        // The dump belongs in this callback and not in OnCommand, because a host that has heard
        // the reply may open the file at once.
        target.BeforeEndReply([&] {
            unsigned sent = 0, accepted = 0;
            for (const auto& c : target.Commands()) {
                if (c.command != tervolt::engine::kWriteCommand)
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
                if (tervolt::base::ReplaceFileAtomically(*options.dump,
                                                         tervolt::sim::WordsToHex(memory),
                                                         tervolt::base::Durability::Visible)) {
                    std::cerr << "tervolt-sim: dump written to " << *options.dump << "\n";
                } else {
                    std::cerr << "tervolt-sim: cannot write " << *options.dump << ": "
                              << std::strerror(errno) << "\n";
                    // Never cleared again, so one failed dump gives exit status 1 even when a
                    // later one succeeds. The target goes on running until the loop ends.
                    dumpFailed = true;
                }
            }
        });
        target.OnCommand([&](const tervolt::sim::ReceivedCommand& c) {
            if (c.command != tervolt::engine::kEndCommand)
                return;
            // Counts end commands whether accepted or not, so a refused one also counts as a
            // download for --once. The message about the program needs an accepted one.
            ++downloads;
            if (const auto& program = options.behaviour.program; program && c.accepted)
                std::cerr << "tervolt-sim: program started (" << program->baud
                          << " Bd asked, host set " << target.HostSpeed() << " Bd)\n";
        });

        // endl flushes, so a script reading the path through a pipe gets it at once. By now the
        // link exists and both callbacks are in place, so a host may open the device as soon as it
        // reads this line.
        std::cout << target.DevicePath() << std::endl;

        // 100 ms in nanoseconds: the longest time the loop sleeps before it looks at the --once
        // condition again.
        const timespec tick{0, 100L * 1000 * 1000};
        for (;;) {
            // Returns the number of the signal taken, or -1 when the tick has passed, which falls
            // through to the --once check.
            const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
            if (signal == SIGUSR1) {
                target.PressReset();
                std::cerr << "tervolt-sim: reset button pressed\n";
                continue;
            }
            // SIGUSR1 was handled above, so a positive number here is one of the three stop
            // signals.
            if (signal > 0)
                break;
            // Without a program there is nothing to wait for. With one, --once also waits until
            // the target reports a program played, so the end command alone does not cut off the
            // banner or stream.
            const bool played = !options.behaviour.program || target.ProgramsPlayed() > 0;
            if (options.once && downloads > 0 && played)
                break;
        }
        target.Vanish();
        if (dumpFailed)
            return 1;
    } catch (const std::exception& e) {
        // Catching here unwinds the block above, so the link's destructor has already run when the
        // message is printed.
        std::cerr << "tervolt-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
