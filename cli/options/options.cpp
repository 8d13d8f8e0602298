// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>

#include "base/version.h"
#include "cli/options/answer_options.h"
#include "cli/options/port_values.h"
#include "cli/system/help_words.h"
#include "cli/system/interrupt.h"
#include "engine/part_table.h"
#include "engine/reset_plan.h"
#include "ports/port_lookup.h"
#include "ports/port_name.h"
#include "ports/port_words.h"
#include "serial/network_name.h"
#include "settings/choices.h"

namespace tervolt::cli {
namespace {

// Where the help of each option begins, and how wide the help is.
constexpr std::size_t kHelpColumn = 26;
// SpeedList() breaks its lines by this. HelpText() does not wrap, so the text of a row has to
// bring its own line breaks.
constexpr std::size_t kHelpWidth = 78;

// "2400, 4800, 9600, 19200, 38400\nand 56000" from `column` on, broken to
// stay in the help's width; HelpText() indents what follows a break.
std::string SpeedList(std::size_t column) {
    // "and" is a word of its own, so that a line may break before it. The speed just before it
    // gets no comma.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < kSpeedChoices.size(); ++i) {
        if (i + 1 == kSpeedChoices.size())
            words.emplace_back("and");
        words.emplace_back(kSpeedChoices[i]);
        if (i + 2 < kSpeedChoices.size())
            words.back() += ",";
    }
    std::string list;
    for (const auto& word : words) {
        const bool first = list.empty();
        // The 1 is the blank before the word. SpeedHelp() starts at column 26 + 19 = 45; the five
        // speeds with their commas and blanks reach 76, and "and" would end at 80, past 78, so the
        // break falls before it and counting starts again at 26.
        if (!first && column + 1 + word.size() > kHelpWidth) {
            list += "\n";
            column = kHelpColumn;
        } else if (!first) {
            list += ' ';
            ++column;
        }
        list += word;
        column += word.size();
    }
    return list;
}

// The window's speeds, listed where the second line of the help of --speed
// has got to.
std::string SpeedHelp() {
    constexpr std::string_view kOffers = "(the window offers ";
    return "any rate from 300 to 1000000 that the port takes\n" + std::string(kOffers) +
           SpeedList(kHelpColumn + kOffers.size()) + ")";
}

// One row per option: what CLI11 is told, and what --help shows. A new
// option is a new row here and a branch in Read() below.
struct OptionRow {
    const char* names;  // CLI11's form: "-p,--port"
    const char* value;  // the value's name in the help, nullptr for a flag
    std::string help;   // may hold line breaks; continued lines are indented
    // The value only comes after "=": "--monitor app.hex" names a file.
    bool attachedValue = false;
};

// Built at the first call and kept until the program ends, so pointers to its rows stay valid. The
// parser, the help, the check of "=" values and the suggestions for a misspelt option all read
// this one table. The order of the rows is the order of the help.
const std::vector<OptionRow>& Rows() {
    static const std::vector<OptionRow> rows{
        OptionRow{"-p,--port", "NAME",
                  std::string("COM1 to COM6 (in any case), ") + PortOptionHelp()},
        OptionRow{"-b,--speed", "BAUD", SpeedHelp()},
        OptionRow{"-e,--eeprom", nullptr, "write the EEPROM data too"},
        OptionRow{"-E,--no-eeprom", nullptr, "do not write the EEPROM data"},
        OptionRow{"--search-timeout", "SECONDS",
                  "give up when the bootloader has not answered in\n"
                  "this time (default 30; 0 searches until Ctrl-C)"},
        OptionRow{"--connect-timeout", "SECONDS",
                  "give up on a network port (rfc2217://HOST:PORT,\n"
                  "tcp://HOST:PORT) that has not connected and\n"
                  "negotiated in this time (default 5)"},
        OptionRow{"--reset", "SEQ",
                  "the reset before the search, as comma-separated\n"
                  "steps D1/D0 (DTR on/off), R1/R0 (RTS on/off) and\n"
                  "W<ms> (wait); default D1,R1,W250,R0; none sends no\n"
                  "pulse; manual asks for the reset button"},
        OptionRow{"--reset-after", "SEQ",
                  "the reset after the end command, the same way\n"
                  "(default D0,R1,W250,R0)"},
        OptionRow{"-n,--dry-run", nullptr,
                  "open no port; list what a download would send, skip\n"
                  "and pass over, and warn about format and checksum\n"
                  "errors"},
        OptionRow{"--info", nullptr,
                  "open no port; report what the file holds against\n"
                  "the part and how long its download takes"},
        OptionRow{"--part", "NAME",
                  "the chip the file must fit: PIC16F870 to PIC16F877A\n"
                  "(or 16F877A, in any case)"},
        OptionRow{"--reserve", "FROM-TO",
                  "the program words the bootloader occupies (word\n"
                  "addresses, 0x hex or decimal; as often as needed):\n"
                  "records into them are refused"},
        OptionRow{"--repeat", nullptr,
                  "one board after another on the one port: after\n"
                  "each, Enter starts the next and q ends"},
        OptionRow{"--monitor", "BAUD",
                  "after \"All OK !\" keep the port open and show what the\n"
                  "program sends, at BAUD (default: the download's speed);\n"
                  "Ctrl-T h shows the console's keys",
                  true},
        OptionRow{"--monitor-only", "BAUD", "the console alone, without a download", true},
        OptionRow{"--raw", nullptr, "console: control characters as they come, not escaped"},
        OptionRow{"--hex", nullptr, "console: offset, hex bytes and ASCII, 16 a row"},
        OptionRow{"--timestamps", nullptr, "console: the wall-clock time at each line start"},
        OptionRow{"--monitor-log", "FILE", "console: the same text appended to FILE"},
        OptionRow{"--echo", nullptr, "console: show typed characters locally too"},
        OptionRow{"--eol", "cr|lf|crlf", "console: what Enter sends (default cr)"},
        OptionRow{"--imap", "MAPS",
                  "console: map what comes, such as crlf,ignlf (the log keeps it as it came)"},
        OptionRow{"--omap", "MAPS", "console: map what is typed, such as lfcrlf,delbs"},
        OptionRow{"--reconnect", nullptr,
                  "console: when the adapter goes away, wait for it (the\n"
                  "same serial number, or the same slot) and go on"},
        OptionRow{"--expect", "TEXT",
                  "after \"All OK !\" wait until the program sends TEXT\n"
                  "(repeatable: each in turn); exit 4 when it does not"},
        OptionRow{"--expect-re", "REGEX", "the same with an ECMAScript regular expression"},
        OptionRow{"--expect-timeout", "SECONDS", "how long the answer is awaited (default 10)"},
        OptionRow{"--fail-on", "TEXT", "output that fails the run at once (exit 4)"},
        OptionRow{"--fail-on-re", "REGEX", "the same with a regular expression"},
        OptionRow{"--exit-on-verdict", nullptr, "end the --monitor console at the verdict"},
        OptionRow{"--watch", nullptr,
                  "after the run, write the file again each time it is\n"
                  "rebuilt (new content that passes the file check),\n"
                  "until Ctrl-C"},
        OptionRow{"--wait", nullptr,
                  "the jig: write each USB serial adapter as it is\n"
                  "plugged in, several at once, until Ctrl-C; --port\n"
                  "PATTERN takes only matching ones (name, serial\n"
                  "number, vendor:product or slot)"},
        OptionRow{"--log", "FILE", "append one line per board and try to FILE"},
        OptionRow{"--log-format", "FORMAT", "jsonl (JSON Lines, the default) or csv"},
        OptionRow{"--retries", "N",
                  "write a board that failed before its end command\n"
                  "was acknowledged again, up to N more times"},
        OptionRow{"--format", "FORMAT",
                  "human (the default), or jsonl: one JSON object per\n"
                  "event on stdout"},
        OptionRow{"-q,--quiet", nullptr, "print only the result line and errors"},
        OptionRow{"-v,--verbose", nullptr, "also print each packet and reply (on stderr)"},
        OptionRow{"--list-ports", nullptr,
                  "list the serial ports found and what COM1 to COM6\n"
                  "lead to"},
        OptionRow{"--doctor", nullptr, DoctorHelp()},
        OptionRow{"-h,--help", nullptr, "show this text"},
        OptionRow{"-V,--version", nullptr, "show the version and licence"},
    };
    return rows;
}

// "-p,--port" -> "--port".
std::string LongName(const OptionRow& row) {
    // The first "--" begins the long name, with or without a short one before it. Every row needs
    // a long name: without one, find() gives npos and substr() throws.
    const std::string names = row.names;
    return names.substr(names.find("--"));
}

// Exact names only, dashes included; null when there is no such row.
const OptionRow* FindLong(std::string_view name) {
    for (const auto& row : Rows())
        if (LongName(row) == name)
            return &row;
    return nullptr;
}

// Edit distance with adjacent transpositions counted as one edit, since
// "--prot" is one slip of the fingers, not two.
std::size_t TypingDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the number of edits that turn the first i bytes of a into the first j bytes of b.
    // The first row and column are pure insertions and deletions, and the last corner is the
    // answer.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two bytes are the same pair swapped: one edit on top of what came before
            // the pair. For "prot" and "port" this gives 1 at "pro"/"por", where two replacements
            // would give 2; the equal "t" adds nothing.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The refusal quotes the argument as typed, but the search for a near name leaves out "=" and what
// follows: "--prot=COM1" is looked up as "--prot".
std::string UnknownOption(const std::string& arg) {
    std::string reason = "unknown option " + Quoted(arg);
    const std::string name = arg.substr(0, arg.find('='));
    if (const auto nearest = NearestOption(name))
        reason += " (did you mean " + *nearest + "?)";
    return reason;
}

// What CLI11 is given, and what follows "--", which is HEXFILE whatever it
// looks like.
struct Words {
    std::vector<std::string> options;
    std::vector<std::string> afterDashes;
};

// Stands for the value of a value option that ends the command line.
constexpr const char* kMissing = "\x01";

// CLI11 reads "--name=" as "--name" and then takes the next argument as the
// value; an empty value written that way must stay an empty value. A flag
// given a value is refused here too, in our words rather than CLI11's.
std::variant<Words, UsageError> SplitWords(std::span<const std::string> args) {
    Words words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Everything after the first "--" is taken over unread, so a second "--" there is a
            // file name too.
            words.afterDashes.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        const auto eq = arg.find('=');
        // Set only for "--name=..." with a name from the table. Short options, unknown names and
        // plain words leave it null and go on to CLI11 as typed.
        const OptionRow* row = arg.rfind("--", 0) != 0 || eq == std::string::npos
                                   ? nullptr
                                   : FindLong(arg.substr(0, eq));
        if (row && !row->value)
            return UsageError{arg.substr(0, eq) + " takes no value"};
        // "--monitor" without "=" gets the mark for a missing value right here. Otherwise CLI11
        // would take the following word, such as app.hex, for the baud rate.
        if (!row && eq == std::string::npos && FindLong(arg) && FindLong(arg)->attachedValue) {
            words.options.push_back(arg);
            words.options.emplace_back(kMissing);
            continue;
        }
        // "--log=" becomes two words, the name and an empty string, so the empty value stays with
        // its option and the word after it is left alone.
        if (row && eq + 1 == arg.size()) {
            words.options.push_back(arg.substr(0, eq));
            words.options.emplace_back();
            continue;
        }
        words.options.push_back(arg);
    }
    return words;
}

// The parser and where it leaves HEXFILE. CLI11 finds --repeat with
// --dry-run once it has read everything, while the command line answers an
// unknown option, --help and a wrong value first: what it found waits here
// until Read() gets to it.
struct Parsed {
    CLI::App app{"tervolt-cli"};
    // Describe() gives CLI11 a reference to this vector, so a Parsed must stay where it is from
    // then until the parse is over.
    std::vector<std::string> files;
    bool excluded = false;
};

void Describe(Parsed& parsed) {
    // Takes away CLI11's built-in help option. --help then comes from the table as an ordinary
    // flag, and Read() decides when it is answered.
    parsed.app.set_help_flag();
    // Unknown words are collected in remaining() instead of ending the parse, so that Read() can
    // refuse them with a suggestion.
    parsed.app.allow_extras(true);
    // The same options on every system: CLI11 would take "/x" for an option
    // on Windows, and a path that starts at the root for an unknown one.
    parsed.app.allow_windows_style_options(false);
    for (const auto& row : Rows()) {
        if (row.value) {
            // Each appearance must leave exactly one result: at most one value is taken, a missing
            // one is replaced by kMissing, and repeated options keep all their values instead of
            // the last. ValuesOf() and ReadPatterns() match appearances to results by index and
            // would go wrong otherwise.
            parsed.app.add_option(row.names)
                ->expected(0, 1)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                ->allow_extra_args(false)
                ->default_str(kMissing);
        } else {
            parsed.app.add_flag(row.names)->disable_flag_override();
        }
    }
    // The option named in excludes() must already exist, so these lines follow the loop. A pair
    // that is found makes parse() throw ExcludesError, which ParseArguments() turns into the
    // excluded flag.
    parsed.app.get_option("--repeat")->excludes("--dry-run");
    parsed.app.get_option("--wait")->excludes("--dry-run");
    parsed.app.get_option("--wait")->excludes("--repeat");
    parsed.app.add_option("HEXFILE", parsed.files);
}

// Last of the options named in `names` that appeared, by its long name.
std::optional<std::string> LastOf(const CLI::App& app, std::initializer_list<std::string> names) {
    // Overwritten at each match in the order typed, so the last one counts: "--quiet --verbose"
    // gives "--verbose". None of the names given leaves it empty, and the caller then leaves its
    // option alone.
    std::optional<std::string> last;
    for (const CLI::Option* option : app.parse_order())
        for (const auto& name : names)
            if (option->check_lname(name.substr(2)))
                last = name;
    return last;
}

// The values given to a value option, in order; an option at the very end
// with nothing after it gives one missing value.
std::vector<std::optional<std::string>> ValuesOf(const CLI::App& app, const std::string& name) {
    std::vector<std::optional<std::string>> values;
    const CLI::Option* option = app.get_option(name);
    const std::size_t given = option->count();
    const auto& results = option->results();
    for (std::size_t i = 0; i < given; ++i) {
        // A missing value and an empty one stay apart: "--port" at the end gives nullopt,
        // "--port=" gives an empty string. The callers word their refusals by this difference.
        if (i < results.size() && results[i] != kMissing)
            values.push_back(results[i]);
        else
            values.push_back(std::nullopt);
    }
    return values;
}

// Reads each --port in the order given and stores it in the form PortArgument() gives it.
std::optional<Refusal> ReadPorts(const CLI::App& app, Options& options) {
    if (app.count("--wait"))
        return std::nullopt;  // patterns, read with the jig's options
    for (const auto& port : ValuesOf(app, "--port")) {
        if (!port)
            return Refusal{"--port needs COM1 to COM6, auto, all or a device"};
        // Asked before PortArgument(), so that a network name with something wrong in it is
        // refused with its own reason and not with the general message about ports.
        if (const NetworkNameReading network = ReadNetworkName(*port); !network.reason.empty())
            return Refusal{"--port " + network.reason};
        const auto meant = PortArgument(*port);
        if (!meant)
            return Refusal{"--port wants COM1 to COM6, auto, all or a device, not " +
                           Quoted(*port)};
        // The settled form is kept, not the text typed. The check for a port given twice compares
        // plain strings and relies on one COM port having one spelling.
        options.ports.push_back(*meant);
    }
    return std::nullopt;
}

// The rate `text` gives in plain decimal digits, within kMinSpeed..kMaxSpeed;
// none for anything else.
std::optional<std::uint32_t> RateOf(std::string_view text) {
    // Seven digits are enough for 1000000 and cannot overflow 32 bits. The front test refuses "0"
    // and padded forms such as "0300".
    if (text.empty() || text.size() > 7 || text.front() == '0')
        return std::nullopt;
    std::uint32_t rate = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        rate = rate * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (rate < kMinSpeed || rate > kMaxSpeed)
        return std::nullopt;
    return rate;
}

// Every --speed given has to be valid, even one that a later one replaces; the last one stands.
std::optional<Refusal> ReadSpeed(const CLI::App& app, Options& options) {
    for (const auto& speed : ValuesOf(app, "--speed")) {
        options.speed = speed ? RateOf(*speed) : std::nullopt;
        if (!options.speed)
            return Refusal{"--speed needs a rate from 300 to 1000000 Bd" +
                           (speed ? ", not " + Quoted(*speed) : std::string())};
    }
    return std::nullopt;
}

// Zero is a valid answer here and means no limit. ReadSeconds() refuses a time such as "0.0004"
// that would only round down to zero, so a limit cannot turn into none by rounding.
std::optional<Refusal> ReadSearchTimeout(const CLI::App& app, Options& options) {
    for (const auto& text : ValuesOf(app, "--search-timeout")) {
        const auto timeout = text ? ReadSeconds(*text) : std::nullopt;
        if (!timeout)
            return Refusal{"--search-timeout needs seconds from 0.001 to 86400, or 0 for no limit" +
                           (text ? ", not " + Quoted(*text) : std::string())};
        options.searchTimeout = *timeout;
    }
    return std::nullopt;
}

std::optional<Refusal> ReadConnectTimeout(const CLI::App& app, Options& options) {
    for (const auto& text : ValuesOf(app, "--connect-timeout")) {
        const auto timeout = text ? ReadSeconds(*text) : std::nullopt;
        // Unlike the search, connecting has no unlimited form, so zero is refused along with
        // unreadable text.
        if (!timeout || timeout->count() == 0)
            return Refusal{"--connect-timeout needs seconds from 0.001 to 86400" +
                           (text ? ", not " + Quoted(*text) : std::string())};
        options.connectTimeout = *timeout;
    }
    return std::nullopt;
}

// One chip: a second --part would leave the file measured against only one
// of the two without saying which.
std::optional<Refusal> ReadPart(const CLI::App& app, Options& options) {
    std::optional<std::string> first;
    for (const auto& name : ValuesOf(app, "--part")) {
        const auto part = name ? FindPart(*name) : std::nullopt;
        if (!part)
            return Refusal{"--part needs one of " + KnownPartNames() +
                           (name ? ", not " + Quoted(*name) : std::string())};
        // Naming the same chip twice is refused as well. name holds a value here, since part was
        // found from it.
        if (first)
            return Refusal{"--part given twice, as " + Quoted(*first) + " and " + Quoted(*name) +
                           ": the file is written into one chip"};
        // The typed text is kept for the message above, while Options gets the spelling of the
        // part table.
        first = *name;
        options.part = std::string(part->name);
    }
    return std::nullopt;
}

// Each value of --reset or --reset-after read as a sequence; the text is
// kept, since the settings file's Reset= is text too.
std::optional<Refusal> ReadResetOption(const CLI::App& app, const std::string& name,
                                       const ResetSequence& fallback,
                                       std::optional<std::string>& into) {
    for (const auto& text : ValuesOf(app, name)) {
        if (!text)
            return Refusal{name + " needs a reset sequence such as " +
                           SpellResetSequence(fallback) + ", none or manual"};
        // Parsed here only to refuse a bad sequence early, with the parser's reason.
        // RefuseRawTcpReset() parses the kept text again and has to use the same fallback.
        const Result<ResetSequence> parsed = ParseResetSequence(*text, fallback);
        if (!parsed)
            return Refusal{name + " " + Quoted(*text) + ": " + parsed.error().reason};
        into = *text;
    }
    return std::nullopt;
}

std::optional<Refusal> ReadMonitorStart(const CLI::App& app, Options& options) {
    MonitorChoices& monitor = options.monitor;
    for (const char* name : {"--monitor", "--monitor-only"}) {
        for (const auto& baud : ValuesOf(app, name)) {
            // start doubles as the mark that a console was already asked for, so one test refuses
            // --monitor given twice, --monitor-only given twice and the two together.
            if (monitor.start != MonitorStart::None)
                return Refusal{"--monitor and --monitor-only are given once, one of them"};
            monitor.start = std::string_view(name) == "--monitor" ? MonitorStart::AfterDownload
                                                                  : MonitorStart::Only;
            // Without "=BAUD" the console is still chosen, but monitor.baud stays unset.
            if (!baud)
                continue;
            monitor.baud = RateOf(*baud);
            if (!monitor.baud)
                return Refusal{std::string(name) +
                               "=BAUD needs a rate from 300 to 1000000 Bd, not " + Quoted(*baud)};
        }
    }
    return std::nullopt;
}

std::optional<Refusal> ReadReserve(const CLI::App& app, Options& options) {
    for (const auto& text : ValuesOf(app, "--reserve")) {
        const auto range = text ? ReadWordRange(*text) : std::nullopt;
        if (!range)
            return Refusal{"--reserve needs program words FROM-TO, such as 0x1F00-0x1FFF" +
                           (text ? ", not " + Quoted(*text) : std::string())};
        // Ranges add up: a further --reserve joins the earlier ones and does not replace them.
        options.reserve.push_back(*range);
    }
    return std::nullopt;
}

// Must run after ReadMonitorStart(), since its last part asks whether a console was chosen at all.
std::optional<Refusal> ReadMonitorDisplay(const CLI::App& app, Options& options) {
    MonitorChoices& monitor = options.monitor;
    monitor.raw = app.count("--raw") > 0;
    monitor.hex = app.count("--hex") > 0;
    monitor.timestamps = app.count("--timestamps") > 0;
    monitor.echo = app.count("--echo") > 0;
    monitor.reconnect = app.count("--reconnect") > 0;
    for (const auto& log : ValuesOf(app, "--monitor-log")) {
        if (!log || log->empty())
            return Refusal{"--monitor-log needs a FILE"};
        monitor.log = *log;
    }
    for (const auto& eol : ValuesOf(app, "--eol")) {
        // An option without a value equals none of the three words, so it falls through to the
        // refusal, which then leaves out the ", not ..." part.
        if (eol == "cr")
            monitor.eol = MonitorEol::Cr;
        else if (eol == "lf")
            monitor.eol = MonitorEol::Lf;
        else if (eol == "crlf")
            monitor.eol = MonitorEol::CrLf;
        else
            return Refusal{"--eol needs cr, lf or crlf" +
                           (eol ? ", not " + Quoted(*eol) : std::string())};
    }
    for (const auto& [name, maps] : {std::pair{"--imap", &monitor.imap}, {"--omap", &monitor.omap}})
        for (const auto& list : ValuesOf(app, name)) {
            const auto read = list ? monitor::ParseByteMaps(*list) : std::nullopt;
            if (!read)
                return UsageError{std::string(name) + " needs maps from " +
                                  monitor::KnownByteMaps() + ", comma-separated" +
                                  (list ? ", not " + Quoted(*list) : std::string())};
            // Several lists for one direction are joined: "--imap crlf --imap ignlf" sets the same
            // maps as "--imap crlf,ignlf".
            maps->set |= read->set;
        }
    if (monitor.start != MonitorStart::None)
        return std::nullopt;
    // Asks the command line, not the fields, so that a choice is noticed even when it equals the
    // default, as "--eol cr" does. A new option of the console has to be added to this list too.
    for (const char* name : {"--raw", "--hex", "--timestamps", "--monitor-log", "--echo", "--eol",
                             "--imap", "--omap", "--reconnect"})
        if (app.count(name))
            return Refusal{std::string(name) +
                           " is a choice of the console: give --monitor or --monitor-only"};
    return std::nullopt;
}

// The console's own choices that cannot both hold.
std::optional<Refusal> RefuseMonitorCombination(const Options& options) {
    if (options.monitor.start != MonitorStart::None && options.monitor.raw && options.monitor.hex)
        return Refusal{"--raw and --hex do not go together"};
    // Several boards' consoles go on without the one that went away.
    if (options.monitor.reconnect && WritesSeveralBoards(options.ports))
        return Refusal{"--reconnect waits for one board's adapter: give one --port"};
    return std::nullopt;
}

std::optional<Refusal> ReadResets(const CLI::App& app, Options& options) {
    if (auto error = ReadResetOption(app, "--reset", DefaultResetBefore(), options.reset))
        return error;
    // The two options have different defaults, so each is read against its own.
    return ReadResetOption(app, "--reset-after", DefaultResetAfter(), options.resetAfter);
}

std::optional<Refusal> ReadFile(const Parsed& parsed, Options& options) {
    // By now the files hold the words after "--" as well, so "a.hex -- b.hex" is refused here. No
    // file at all is not an error, since HEXFILE may come from the settings file.
    if (parsed.files.size() > 1)
        return Refusal{"only one HEXFILE, not also " + Quoted(parsed.files[1])};
    if (parsed.files.size() == 1) {
        if (parsed.files[0].empty())
            return Refusal{"HEXFILE is empty"};
        options.hexFile = parsed.files[0];
    }
    return std::nullopt;
}

// The last value of a value option, or the error of one given without.
std::variant<std::optional<std::string>, UsageError> LastValue(const CLI::App& app,
                                                               const std::string& name,
                                                               const std::string& needs) {
    std::optional<std::string> last;
    // An empty value is refused like a missing one, and an early bad value is refused even when a
    // good one follows. No appearance of the option gives nullopt, which callers treat as not
    // given.
    for (const auto& value : ValuesOf(app, name)) {
        if (!value || value->empty())
            // Built once, as the loop is left: no concatenation repeats.
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            return UsageError{name + " needs " + needs};
        last = value;
    }
    return last;
}

// The jig's options: the wait and its port patterns, the record, retries
// and the event format.
std::optional<Refusal> ReadJig(const CLI::App& app, Options& options) {
    // Read first because the port patterns depend on it: ReadPorts() steps aside under --wait and
    // leaves every --port to this method.
    options.wait = app.count("--wait") > 0;
    if (options.wait) {
        // Patterns, not port names: taken as typed.
        options.ports.clear();
        for (const auto& port : ValuesOf(app, "--port"))
            if (port && !port->empty())
                options.ports.push_back(*port);
    }
    auto log = LastValue(app, "--log", "a FILE to append the record to");
    if (auto* error = std::get_if<UsageError>(&log))
        return *error;
    options.logFile = std::get<std::optional<std::string>>(log);
    // Three options of the same shape, each with the words its refusals use. The check and the
    // assignment below pick the option by its name.
    for (const auto& [name, needs] :
         {std::pair<std::string, std::string>{"--log-format", "jsonl or csv"},
          {"--format", "human or jsonl"},
          {"--retries", "a count from 0 to 100"}}) {
        auto value = LastValue(app, name, needs);
        if (auto* error = std::get_if<UsageError>(&value))
            return *error;
        const auto& text = std::get<std::optional<std::string>>(value);
        if (!text)
            continue;
        // For --retries the order of the tests matters: length and digits come before
        // std::stoul(), and LastValue() has refused an empty text, so stoul() sees one to three
        // digits and does not throw. "100" passes, "101" fails the limit and "1000" the length.
        const bool ok = name == "--log-format" ? *text == "jsonl" || *text == "csv"
                        : name == "--format"
                            ? *text == "human" || *text == "jsonl"
                            : text->size() <= 3 &&
                                  text->find_first_not_of("0123456789") == std::string::npos &&
                                  std::stoul(*text) <= 100;
        if (!ok)
            // Built once, as the loop is left: no concatenation repeats.
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            return Refusal{name + " needs " + needs + ", not " + Quoted(*text)};
        if (name == "--log-format")
            options.logCsv = *text == "csv";
        else if (name == "--format")
            options.jsonEvents = *text == "jsonl";
        else
            options.retries = static_cast<unsigned>(std::stoul(*text));
    }
    if (options.logCsv && !options.logFile)
        return Refusal{"--log-format needs --log FILE"};
    return std::nullopt;
}

// An option as given, for a refusal that names it; empty when not given.
struct Given {
    std::string name;
    // Lets a row of Conflicts() be tested as "both given" while it still carries the words for the
    // message.
    explicit operator bool() const { return !name.empty(); }
};

Given MonitorGiven(const Options& options) {
    switch (options.monitor.start) {
        case MonitorStart::AfterDownload:
            return {"--monitor"};
        case MonitorStart::Only:
            return {"--monitor-only"};
        default:
            return {};
    }
}

Given GivenIf(bool given, const char* name) {
    return given ? Given{name} : Given{};
}

// Options that each mean something alone and nothing together: one of
// them would have to be dropped, so neither is.
struct Conflict {
    Given first, second;
    const char* why;
};

// Builds every pair, given or not; RefuseCombination() reports the first with both sides set. When
// several apply, the order of the rows decides which reason the user reads.
std::vector<Conflict> Conflicts(const Options& options) {
    const Given monitor = MonitorGiven(options);
    // A dry run and --info open no port.
    const Given noPort = options.dryRun ? Given{"--dry-run"} : GivenIf(options.info, "--info");
    const Given json = GivenIf(options.jsonEvents, "--format jsonl");
    return {
        {monitor, GivenIf(options.wait, "--wait"),
         "the jig writes boards until Ctrl-C and keeps no port for a console"},
        {monitor, noPort, "no port is opened for a console to keep"},
        {monitor, GivenIf(options.repeat, "--repeat"), "Ctrl-T f in the console writes again"},
        {monitor, json, "the console's text would break the JSON stream on stdout"},
        {GivenIf(options.repeat, "--repeat"), json, "the series asks for each board on stdout"},
        {GivenIf(options.wait, "--wait"), GivenIf(options.info, "--info"), "--info opens no port"},
        {noPort, GivenIf(options.logFile.has_value(), "--log"), "no board is written to record"},
        {noPort, GivenIf(options.retries > 0, "--retries"), "no board is written to write again"},
        {noPort, json, "its report is text only"},
    };
}

// Each raw TCP port named, held to its rule.
std::optional<Refusal> RefuseRawTcpPorts(const Options& options) {
    for (const auto& port : options.ports)
        if (auto refusal = RefuseRawTcpReset("--port " + Quoted(port), port, options.reset,
                                             options.resetAfter))
            return refusal;
    return std::nullopt;
}

// Choices that each make sense alone but not together; `excluded` when
// CLI11 found --repeat with --dry-run.
std::optional<Refusal> RefuseCombination(const Options& options, bool excluded) {
    // The first rule broken is the one reported, so the order here sets which message wins.
    // Options must be complete: these checks read fields that ReadJig() and Read() fill in.
    if (auto refusal = RefuseRawTcpPorts(options))
        return refusal;
    // Each port is compared with those before it, so every pair is looked at once.
    for (std::size_t i = 0; i < options.ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (options.ports[i] == options.ports[j])
                return Refusal{"--port " + Quoted(options.ports[i]) + " given twice"};
    if (options.repeat && WritesSeveralBoards(options.ports))
        return Refusal{"--repeat writes one board after another on a single --port"};
    // The flag does not say which pair CLI11 found, of --repeat with --dry-run, --wait with
    // --dry-run and --wait with --repeat. Whether --wait was given is enough to choose the text.
    if (excluded)
        return Refusal{options.wait ? "--wait goes with neither --repeat nor --dry-run"
                                    : "--repeat and --dry-run do not go together"};
    if (options.repeat && options.info)
        return Refusal{"--repeat and --info do not go together"};
    for (const auto& conflict : Conflicts(options))
        if (conflict.first && conflict.second)
            return Refusal{conflict.first.name + " and " + conflict.second.name +
                           " do not go together: " + conflict.why};
    return std::nullopt;
}

// The network ports the doctor is to probe: those named as HEXFILE or by
// --port; a misspelt one is a usage error.
Command DoctorCheck(const Parsed& parsed) {
    RunDoctorCheck check;
    // A spare Options, there only so that ReadConnectTimeout() can be used as it is; nothing but
    // the timeout is taken from it.
    Options timeout;
    if (auto error = ReadConnectTimeout(parsed.app, timeout))
        return *error;
    check.connectTimeout = timeout.connectTimeout;
    std::vector<std::string> named = parsed.files;
    for (const auto& port : ValuesOf(parsed.app, "--port"))
        if (port)
            named.push_back(*port);
    // A plain file name or local port is passed over without a word. Only a name with a reason
    // against it stops the check.
    for (const auto& name : named) {
        const NetworkNameReading network = ReadNetworkName(name);
        if (!network.reason.empty())
            return UsageError{"--doctor " + network.reason};
        if (network.name)
            check.networkPorts.push_back(name);
    }
    return check;
}

Command Read(const Parsed& parsed) {
    const CLI::App& app = parsed.app;
    // Unknown options come before everything else, so "--help --bogus" is an error and not the
    // help.
    for (const auto& extra : app.remaining())
        if (extra.size() > 1 && extra[0] == '-')
            return UsageError{UnknownOption(extra)};
    // The text requests are answered before option values are read: "--help --speed x" shows the
    // help and does not complain about the speed.
    if (app.count("--help"))
        return ShowHelp{};
    if (app.count("--version"))
        return ShowVersion{};
    if (app.count("--list-ports"))
        return ListPorts{};
    if (app.count("--doctor"))
        return DoctorCheck(parsed);

    Options options;
    // The steps share one signature and run in this order until one refuses. ReadMonitorStart has
    // to stay ahead of ReadMonitorDisplay, which reads what it set.
    for (auto step : {ReadPorts, ReadSpeed, ReadSearchTimeout, ReadConnectTimeout, ReadPart,
                      ReadReserve, ReadMonitorStart, ReadMonitorDisplay, ReadResets})
        if (auto error = step(app, options))
            return *error;
    if (auto error = ReadFile(parsed, options))
        return *error;
    // Left unset when neither is given, which is different from a plain false: the settings can
    // then still decide.
    if (const auto eeprom = LastOf(app, {"--eeprom", "--no-eeprom"}))
        options.eeprom = *eeprom == "--eeprom";
    if (const auto level = LastOf(app, {"--quiet", "--verbose"}))
        options.verbosity = *level == "--quiet" ? Verbosity::Quiet : Verbosity::Verbose;
    options.dryRun = app.count("--dry-run") > 0;
    options.info = app.count("--info") > 0;
    options.repeat = app.count("--repeat") > 0;
    if (auto error = ReadJig(app, options))
        return *error;
    // Has to follow the flags above and ReadJig(), because its combination rules read repeat,
    // wait, dryRun, info, the ports and the monitor choice from options.
    if (auto error = ReadAnswerOptions(app, options))
        return *error;
    // Runs after all options are read, so a wrong value is told before a wrong combination.
    if (auto refusal = RefuseCombination(options, parsed.excluded))
        return *refusal;
    if (auto refusal = RefuseMonitorCombination(options))
        return *refusal;
    return options;
}

}  // namespace

// A raw TCP port carries no modem line, so no pulse on one can reach the
// board: its reset is given as none or by hand.
std::optional<Refusal> RefuseRawTcpReset(const std::string& subject, const std::string& port,
                                         const std::optional<std::string>& reset,
                                         const std::optional<std::string>& resetAfter) {
    if (!IsRawTcpName(port))
        return std::nullopt;
    // True when the text is a valid sequence that moves no line, which is none or manual. A
    // missing text gives false, so a raw TCP port needs its --reset spelled out.
    const auto noLine = [](const std::optional<std::string>& text, const ResetSequence& fallback) {
        if (!text)
            return false;
        const Result<ResetSequence> sequence = ParseResetSequence(*text, fallback);
        return sequence && sequence->mode != ResetSequence::Mode::Steps;
    };
    if (!noLine(reset, DefaultResetBefore()))
        return Refusal{subject +
                       " is raw TCP, with no DTR or RTS to reset the board: give "
                       "--reset none or --reset manual (or name it rfc2217://)"};
    // Tested only when given; a missing --reset-after is accepted here, unlike a missing --reset.
    if (resetAfter && !noLine(resetAfter, DefaultResetAfter()))
        return Refusal{subject +
                       " is raw TCP, with no DTR or RTS for --reset-after: give none or manual"};
    return std::nullopt;
}

// Gives the one form in which a port is stored, or nullopt for a name that is refused. The tests
// run from the definite forms to the loosest: a device path is kept as typed, then come the COM
// names, auto and all, and a bare word is looked up as a device last.
std::optional<std::string> PortArgument(std::string_view port) {
    if (port.empty())
        return std::nullopt;
    if (IsDevicePath(port))
        return std::string(port);
    // Zero means no COM port of the settings. The name is built anew from the number, so other
    // accepted spellings end up as "COM1".
    if (const int n = ComNumber(port))
        return "COM" + std::to_string(n);
    if (IsAutoPort(port))
        return "auto";
    if (IsAllPorts(port))
        return kAllPorts;
    // COM7 and the like are names the settings cannot hold, not devices.
    if (IsComSpelling(port))
        return std::nullopt;
    return DeviceOfBareName(port);
}

std::optional<std::string> NearestOption(std::string_view typed) {
    // Needs "--" and at least one letter; a mistyped short option gets no suggestion.
    if (typed.rfind("--", 0) != 0 || typed.size() < 3)
        return std::nullopt;
    std::optional<std::string> best;
    std::size_t bestDistance = 3;  // more edits than this is another word
    std::size_t prefixOf = 0;
    std::string prefixMatch;
    for (const auto& row : Rows()) {
        const std::string name = LongName(row);
        // Counts the names that begin with what was typed. "--list" fits --list-ports alone, while
        // "--ver" fits both --verbose and --version.
        if (name.rfind(typed, 0) == 0) {
            ++prefixOf;
            prefixMatch = name;
        }
        const std::size_t distance =
            TypingDistance(typed.substr(2), std::string_view(name).substr(2));
        // Starting at 3 with a strict comparison allows two edits at most, and on a tie the
        // earlier row stays. The second test wants fewer edits than half the name's letters:
        // --log, with three, allows one edit (2 < 3) but not two (4 < 3), and two need a name of
        // five letters or more.
        if (distance < bestDistance && distance * 2 < name.size() - 2) {
            bestDistance = distance;
            best = name;
        }
    }
    // A single name that begins with the typed text beats the nearest by edits: "--list" is six
    // edits away from --list-ports and would not be found by distance.
    if (prefixOf == 1)
        return prefixMatch;
    return best;
}

// Reads decimal seconds into whole milliseconds: first the digits before the point, then up to
// three that count after it. Zero is a valid result, and the caller decides whether it is allowed.
std::optional<std::chrono::milliseconds> ReadSeconds(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::uint64_t seconds = 0;
    std::size_t i = 0;
    bool digits = false;
    bool nonZero = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        seconds = seconds * 10 + static_cast<std::uint64_t>(text[i] - '0');
        digits = true;
        nonZero = nonZero || text[i] != '0';
        // Tested at each digit, which also keeps the multiplication from overflowing on a long
        // text.
        if (seconds > 86400)
            return std::nullopt;
    }
    std::uint64_t ms = seconds * 1000;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // Tenths, hundredths, thousandths; after that the scale is 0 and further digits add
        // nothing. "0.25" gives 200 + 50 = 250.
        std::uint64_t scale = 100;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            ms += static_cast<std::uint64_t>(text[i] - '0') * scale;
            scale /= 10;
            digits = true;
            nonZero = nonZero || text[i] != '0';
        }
    }
    // The limit is tested again because of the fraction: "86400.5" passes the loop above but gives
    // 86400500 ms. The last test refuses "0.0004", which would become 0, while "0" and "0.000"
    // remain true zeros. A lone "." fails for want of a digit.
    if (!digits || i != text.size() || ms > 86400000 || (ms == 0 && nonZero))
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

namespace {

// A word address: decimal, or hex after "0x"; nothing past 16 bits.
std::optional<std::uint32_t> ReadWord(std::string_view text) {
    unsigned base = 10;
    // Needs at least one character after the prefix. "0x" alone stays decimal and is then refused
    // at its "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Five characters without the prefix are the most, so the value stays far inside 32 bits
    // (0xFFFFF at the largest). ReadWordRange() holds the tighter upper bound.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        // Letters count as digits only after "0x": "1F00" without it is refused, not read as hex.
        const int digit = c >= '0' && c <= '9'                 ? c - '0'
                          : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<std::uint32_t>(digit);
    }
    return value;
}

}  // namespace

std::optional<WordRange> ReadWordRange(std::string_view text) {
    // Split at the first dash. A second one ends up in the right half, where ReadWord() refuses
    // it, as it does an empty half.
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto from = ReadWord(text.substr(0, dash));
    const auto to = ReadWord(text.substr(dash + 1));
    // FROM may equal TO, which names a single word. Since FROM is not above TO, testing TO alone
    // keeps both below the configuration words.
    if (!from || !to || *from > *to || *to >= kConfigStart)
        return std::nullopt;
    return WordRange{*from, *to};
}

// The path of every command line: SplitWords() smooths out the forms CLI11 would misread,
// Describe() sets up the parser from the table, CLI11 sorts the words, and Read() checks them and
// builds the Command.
Command ParseArguments(std::span<const std::string> args) {
    auto split = SplitWords(args);
    if (auto* error = std::get_if<UsageError>(&split))
        return *error;
    const Words& words = std::get<Words>(split);

    Parsed parsed;
    Describe(parsed);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(words.options.rbegin(), words.options.rend());
    // ExcludesError is itself a CLI::Error, so its handler has to come first. It only sets the
    // flag and goes on, while any other error of the parser ends here with the parser's own text.
    try {
        parsed.app.parse(reversed);
    } catch (const CLI::ExcludesError&) {
        parsed.excluded = true;
    } catch (const CLI::Error& e) {  // every refusal of the parser, not only ParseError
        return UsageError{e.what()};
    }
    // Added after the parse, because CLI11 fills the same vector itself. These words skip the
    // parser, so a file called "-x.hex" can be named after "--".
    parsed.files.insert(parsed.files.end(), words.afterDashes.begin(), words.afterDashes.end());
    return Read(parsed);
}

std::string VersionText() {
    return std::string("tervolt-cli ") + kVersion + "\n" + kLicenceText;
}

std::string HelpText() {
    std::string options;
    // One entry per row: names, value, blanks up to the help column, then the text.
    for (const auto& row : Rows()) {
        std::string names = row.names;
        // "-p,--port" is shown as "-p, --port". A name without a short form gets four blanks, the
        // width of "-p, ", so that the long names line up.
        if (const auto comma = names.find(','); comma != std::string::npos)
            names.replace(comma, 1, ", ");
        else
            names.insert(0, "    ");
        // "[=BAUD]" shows that the value is optional and only comes after "=", while other values
        // stand after a blank.
        const std::string value = !row.value          ? ""
                                  : row.attachedValue ? std::string("[=") + row.value + "]"
                                                      : std::string(" ") + row.value;
        std::string head = "  ";
        head.append(names).append(value);
        // A head that reaches the column gets two blanks instead: "--search-timeout SECONDS" with
        // its indent is 30 wide, so its help begins at 32 and only its next line at 26.
        head += head.size() < kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : "  ";
        std::string help = row.help;
        // The step past the break puts the blanks at the start of the next line, and the search
        // goes on from there, so the same break is not found twice.
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at))
            help.insert(++at, kHelpColumn, ' ');
        options += head + help + "\n";
    }
    return "Usage: tervolt-cli [OPTION]... [HEXFILE]\n"
           "Writes HEXFILE into a PIC through its serial bootloader: resets the target\n"
           "through RTS, searches for the bootloader, sends the program memory records\n"
           "(and the EEPROM data with --eeprom; the configuration words never), ends the\n"
           "download and resets the target again. Ctrl-C cancels.\n"
           "\n" +
           options +
           "\n"
           "Options left out, and HEXFILE, come from tervolt.ini in the working\n"
           "directory when it exists (the window's settings); otherwise COM1, 19200 Bd,\n"
           "no EEPROM. The command line never writes that file.\n" +
           UnmappedComHelp() +
           "Diagnostics go to stderr; stdout carries the download's texts and progress.\n"
           "\n"
           "Exit status:\n"
           "  0    \"All OK !\": the download was accepted (by every board)\n"
           "  1    the download failed (port, refused or timed-out packet, device gone,\n"
           "       file or output error); with several boards or --repeat, any board\n"
           "       failed\n"
           "  2    usage error, HEXFILE does not exist, or the file check refused it\n"
           "  3    the bootloader was not found within the search timeout\n"
           "  4    \"All OK !\", but the program did not answer as --expect asks in\n"
           "       time, or sent a --fail-on pattern\n"
           "  130  cancelled (" +
           CancelEventsHelp() + ")\n";
}

}  // namespace tervolt::cli
