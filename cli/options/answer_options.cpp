// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options/answer_options.h"

#include <CLI/CLI.hpp>
#include <map>

#include "cli/options/port_values.h"

namespace tervolt::cli {
namespace {

// Reads the patterns awaited from the program, their time limit and the watch flag into Options,
// then refuses choices that do not fit together. ReadAnswerOptions() runs the steps in that order
// and hands back the first refusal. The combination check looks at Options rather than the command
// line for most of its rules, so the caller must have set ports, monitor, repeat, wait, dryRun and
// info before.
struct PatternOption {
    const char* name;
    bool regex;
    bool fail;
};

constexpr PatternOption kPatternOptions[] = {
    {"--expect", false, false},
    {"--expect-re", true, false},
    {"--fail-on", false, true},
    {"--fail-on-re", true, true},
};

// CLI11 compares long names without their dashes, hence the substr(2). Null means the option is
// not one of the four pattern options.
const PatternOption* FindPatternOption(const CLI::Option& option) {
    for (const auto& p : kPatternOptions)
        if (option.check_lname(std::string(p.name).substr(2)))
            return &p;
    return nullptr;
}

// The patterns in the order typed, --expect and --expect-re mixed: the
// expected ones are met in that order.
std::optional<base::Refusal> ReadPatterns(const CLI::App& app, AnswerRules& rules) {
    // How often each option has been met so far, which is the index of its next value. "--expect a
    // --expect-re b --expect c" gives the indexes 0, 0 and 1, so the patterns come out as a, b, c.
    // This needs exactly one result per appearance, as Describe() in options.cpp arranges.
    std::map<const CLI::Option*, std::size_t> taken;
    for (const CLI::Option* option : app.parse_order()) {
        const PatternOption* p = FindPatternOption(*option);
        if (!p)
            continue;
        const std::size_t n = taken[option]++;
        const auto& results = option->results();
        // "\x01" is the mark options.cpp calls kMissing; the two must stay equal. An empty pattern
        // is refused like a missing one.
        const bool missing = n >= results.size() || results[n].empty() || results[n] == "\x01";
        if (missing)
            return base::Refusal{std::string(p->name) + " needs " +
                                 (p->regex ? "a regular expression" : "a TEXT")};
        const std::string& text = results[n];
        if (p->regex)
            if (const auto problem = RegexProblem(text))
                return base::Refusal{std::string(p->name) + " '" + text + "': " + *problem};
        (p->fail ? rules.failOn : rules.expect).push_back({text, p->regex});
    }
    return std::nullopt;
}

std::optional<base::Refusal> ReadTimeout(const CLI::App& app, AnswerRules& rules) {
    const CLI::Option* option = app.get_option("--expect-timeout");
    // Each value given has to be valid, and the last one stands. Zero is refused, since here it
    // does not mean "no limit".
    for (std::size_t i = 0; i < option->count(); ++i) {
        const auto& results = option->results();
        const std::string text = i < results.size() ? results[i] : std::string();
        const auto time = ReadSeconds(text);
        if (!time || time->count() == 0)
            return base::Refusal{
                "--expect-timeout needs seconds from 0.001 to 86400" +
                (text.empty() || text == "\x01" ? std::string() : ", not '" + text + "'")};
        rules.timeout = *time;
    }
    return std::nullopt;
}

std::optional<base::Refusal> RefuseAnswerCombination(const CLI::App& app, const Options& options) {
    const bool awaits = options.answer.Awaits();
    if (app.count("--expect-timeout") && !awaits)
        return base::Refusal{"--expect-timeout goes with --expect or --fail-on"};
    if (options.exitOnVerdict && (!awaits || options.monitor.start != MonitorStart::AfterDownload))
        return base::Refusal{
            "--exit-on-verdict ends a --monitor console at the verdict of --expect "
            "or --fail-on"};
    if (awaits && options.monitor.start == MonitorStart::Only)
        return base::Refusal{
            "--expect awaits the program after a download, not with --monitor-only"};
    // Several boards' consoles share one screen from the first byte on; the
    // verdict of each is had without --monitor.
    if (awaits && options.monitor.start != MonitorStart::None && WritesSeveralBoards(options.ports))
        return base::Refusal{"--expect with several boards goes without --monitor"};
    if (awaits && options.repeat)
        return base::Refusal{"--expect and --repeat do not go together"};
    // The rules from here on concern --watch alone.
    if (!options.watch)
        return std::nullopt;
    if (options.monitor.start == MonitorStart::Only)
        return base::Refusal{
            "--watch writes the file again after a download, not with --monitor-only"};
    if (options.repeat || options.wait)
        return base::Refusal{"--watch goes with neither --repeat nor --wait"};
    if (options.dryRun || options.info)
        return base::Refusal{"--watch writes boards: not with --dry-run or --info"};
    return std::nullopt;
}

}  // namespace

std::optional<base::Refusal> ReadAnswerOptions(const CLI::App& app, Options& options) {
    if (auto error = ReadPatterns(app, options.answer))
        return error;
    if (auto error = ReadTimeout(app, options.answer))
        return error;
    // Both flags have to be set before the check below, which reads them from Options.
    options.exitOnVerdict = app.count("--exit-on-verdict") > 0;
    options.watch = app.count("--watch") > 0;
    return RefuseAnswerCombination(app, options);
}

}  // namespace tervolt::cli
