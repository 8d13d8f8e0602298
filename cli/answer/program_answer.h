// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The written program's answer awaited on the port the download kept open:
// the matcher fed with what arrives, the time kept, and the verdict told
// ("Program answered: ..." on stdout, or why not on stderr with the last
// lines the program sent). One verdict per download: a new write starts a
// new one. Used alone after "All OK !" (nothing shown but the verdict) and
// inside a console, which feeds it the raw bytes it shows.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/answer/answer_match.h"
#include "cli/exit_status.h"
#include "serial/serial_port.h"

namespace tervolt::cli {

// After the verdict pattern, the rest of its line is awaited this long so
// that the line shown is whole.
inline constexpr std::chrono::milliseconds kVerdictLineGrace{100};

// How the wait for the program's answer ended.
// Ended: the console the verdict was awaited in ended first.
enum class AnswerEnd { Awaiting, Met, TimedOut, FailSeen, DeviceGone, Cancelled, Ended };

// What the verdict was, for a record, a summary or an event.
struct AnswerReport {
    AnswerEnd end = AnswerEnd::Awaiting;
    std::string line;                    // the verdict's line, shown safely
    std::vector<std::string> lastLines;  // shown safely, oldest first
    std::string pattern;                 // the fail pattern seen, or the one not met
};

// The exit status of a verdict: 0 met, kExitNoAnswer not met in time or a
// fail pattern seen or a console ended before it, 1 the device gone, 130
// cancelled.
int AnswerExitStatus(AnswerEnd end);
// "answered", "no answer", "fail pattern", ... for a summary or a record.
std::string AnswerWord(AnswerEnd end);

// "Program answered: blink 1.0 ready".
std::string AnsweredLine(const AnswerReport& report);
// The lines that say why the program's answer failed, each without
// "tervolt-cli: " or a line end: the reason led by `device`, then the last
// lines the program sent (or that it sent nothing).
std::vector<std::string> NoAnswerLines(const AnswerReport& report, const AnswerRules& rules,
                                       const std::string& device);

class ProgramVerdict {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgramVerdict(AnswerRules rules);

    // A new download ended "All OK !" at `now`: the program's answer is
    // awaited afresh from here.
    void Start(Clock::time_point now = Clock::now());
    // Takes the program's raw bytes (perhaps none, so the time is looked
    // at) and says whether the verdict has now been reached, once: true on
    // the one call that reached it.
    bool Heard(std::string_view raw, Clock::time_point now = Clock::now());
    // The device went away, or the operator cancelled, before a verdict.
    void Abandon(AnswerEnd why);

    // How long from `now` until Heard must be asked again though no byte
    // comes (the time given runs out, or the rest of the verdict's line has
    // been awaited long enough); none when only bytes can bring news.
    std::optional<std::chrono::milliseconds> NextLook(Clock::time_point now = Clock::now()) const;

    bool Reached() const { return report_.end != AnswerEnd::Awaiting; }
    const AnswerReport& Report() const { return report_; }
    const AnswerRules& Rules() const { return rules_; }
    int Status() const { return AnswerExitStatus(report_.end); }

    // The verdict told: the answered line on `out`, or the reasons on `err`.
    void Tell(std::ostream& out, std::ostream& err, const std::string& device) const;

private:
    void Settle(AnswerEnd end);

    AnswerRules rules_;
    std::optional<AnswerMatcher> matcher_;
    Clock::time_point deadline_{};
    std::optional<Clock::time_point> patternSeenAt_;
    AnswerReport report_;
};

// Awaits the verdict on `port` (the download's, still open), reading it in
// the console's short steps so that `interrupted` is heard: the report,
// told on `out`/`err` unless `tell` is false.
ProgramVerdict AwaitProgramAnswer(serial::SerialPort& port, const AnswerRules& rules,
                                  const std::function<bool()>& interrupted);

}  // namespace tervolt::cli
