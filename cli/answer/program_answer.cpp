// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/answer/program_answer.h"
#include "cli/exit_status.h"

#include <algorithm>

#include "monitor/monitor.h"

namespace tervolt::cli {
namespace {

// Puts a time limit around the matcher, turns its state into a report, and words that report for
// messages and exit statuses. Start makes a fresh matcher and deadline, Heard feeds it bytes and
// looks at the time, and Settle fills the report on behalf of Heard or Abandon. Once settled, the
// report stands until the next Start; before the first Start, Heard and Abandon do nothing.
// AwaitProgramAnswer drives these steps over a serial session. Program output goes through
// ShownLine before it enters the report.
std::vector<std::string> Shown(const std::vector<std::string>& raw) {
    std::vector<std::string> shown;
    shown.reserve(raw.size());
    for (const auto& line : raw) shown.push_back(ShownLine(line));
    return shown;
}

// Cut to one decimal, not rounded: 1250 leaves 250 / 100 = 2, so "1.2 s"; 10000 gives "10.0 s".
std::string Seconds(std::chrono::milliseconds time) {
    const auto ms = time.count();
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

}  // namespace

int AnswerExitStatus(AnswerEnd end) {
    switch (end) {
        case AnswerEnd::Met:
            return kExitOk;
        case AnswerEnd::TimedOut:
        case AnswerEnd::FailSeen:
        case AnswerEnd::Ended:
            return kExitNoAnswer;
        case AnswerEnd::Cancelled:
            return kExitCancelled;
        case AnswerEnd::DeviceGone:
        // Shares the failed status with a lost device, so a status asked for before the verdict
        // does not read as success.
        case AnswerEnd::Awaiting:
            break;
    }
    return kExitFailed;
}

std::string AnswerWord(AnswerEnd end) {
    switch (end) {
        case AnswerEnd::Met:
            return "answered";
        case AnswerEnd::TimedOut:
            return "no answer";
        case AnswerEnd::FailSeen:
            return "fail pattern";
        case AnswerEnd::DeviceGone:
            return "device gone";
        case AnswerEnd::Cancelled:
            return "cancelled";
        case AnswerEnd::Ended:
            return "ended before the answer";
        case AnswerEnd::Awaiting:
            break;
    }
    return "awaiting";
}

std::string AnsweredLine(const AnswerReport& report) {
    return "Program answered: " + report.line;
}

std::vector<std::string> NoAnswerLines(const AnswerReport& report, const AnswerRules& rules,
                                       const std::string& device) {
    std::vector<std::string> lines;
    switch (report.end) {
        case AnswerEnd::TimedOut:
            lines.push_back(device + ": the program did not answer " + report.pattern + " within " +
                            Seconds(rules.timeout) + "; the chip was written");
            break;
        case AnswerEnd::FailSeen:
            lines.push_back(device + ": the program sent " + report.pattern + ": " + report.line);
            break;
        case AnswerEnd::DeviceGone:
            lines.push_back(device + ": device went away before the program answered");
            break;
        case AnswerEnd::Ended:
            lines.push_back(device + ": the console ended before the program answered " +
                            report.pattern);
            break;
        // Met, Cancelled and Awaiting have no failure to explain: the list stays empty, without
        // even the last lines.
        default:
            return lines;
    }
    if (report.lastLines.empty())
        lines.push_back(device + ": the program sent nothing");
    else
        lines.push_back(device + ": the last lines the program sent:");
    for (const auto& line : report.lastLines) lines.push_back("  | " + line);
    return lines;
}

ProgramVerdict::ProgramVerdict(AnswerRules rules) : rules_(std::move(rules)) {}

void ProgramVerdict::Start(Clock::time_point now) {
    // A new matcher drops the met patterns, kept lines and verdict of the previous download.
    matcher_.emplace(rules_);
    deadline_ = now + rules_.timeout;
    patternSeenAt_.reset();
    // Puts the end back to Awaiting, without which Heard would go on returning false.
    report_ = {};
}

bool ProgramVerdict::Heard(std::string_view raw, Clock::time_point now) {
    if (Reached() || !matcher_)
        return false;
    // Bytes are fed before the clock is looked at, so an answer in a read handled after the
    // deadline still counts.
    const auto state = matcher_->Feed(raw);
    if (state == AnswerMatcher::State::Waiting) {
        if (now < deadline_)
            return false;
        // Fail patterns alone: none seen in the time is the pass.
        Settle(rules_.expect.empty() ? AnswerEnd::Met : AnswerEnd::TimedOut);
        return true;
    }
    // Set once, so further bytes do not restart the grace. A pattern seen at 9950 ms in an
    // unfinished line can settle as late as the first call from 10050 ms on, even with a 10000 ms
    // timeout; the line's end settles it sooner.
    if (!patternSeenAt_)
        patternSeenAt_ = now;
    if (!matcher_->VerdictLineEnded() && now - *patternSeenAt_ < kVerdictLineGrace)
        return false;
    Settle(state == AnswerMatcher::State::Met ? AnswerEnd::Met : AnswerEnd::FailSeen);
    return true;
}

std::optional<std::chrono::milliseconds> ProgramVerdict::NextLook(Clock::time_point now) const {
    if (Reached() || !matcher_)
        return std::nullopt;
    // Once a pattern is seen the deadline no longer matters, just as in Heard. A time already past
    // gives 0, not a negative wait.
    const Clock::time_point next = patternSeenAt_ ? *patternSeenAt_ + kVerdictLineGrace : deadline_;
    // Rounded up: a look a little early would find the time not yet over.
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(next - now),
                    std::chrono::milliseconds(0));
}

// A verdict already reached is kept; the reason given here cannot replace it.
void ProgramVerdict::Abandon(AnswerEnd why) {
    if (!Reached() && matcher_)
        Settle(why);
}

// Needs a matcher, which both callers check for.
void ProgramVerdict::Settle(AnswerEnd end) {
    report_.end = end;
    report_.lastLines = Shown(matcher_->LastLines());
    // A pass on fail patterns alone leaves the matcher Waiting with no verdict line, so a sentence
    // about the time takes its place.
    if (matcher_->Current() != AnswerMatcher::State::Waiting)
        report_.line = ShownLine(matcher_->VerdictLine());
    else if (rules_.expect.empty())
        report_.line = "no fail pattern within " + Seconds(rules_.timeout);
    // Null after a pass, which leaves the pattern empty as Start set it.
    if (const AnswerPattern* culprit = matcher_->Culprit())
        report_.pattern = PatternText(*culprit);
}

void ProgramVerdict::Tell(std::ostream& out, std::ostream& err, const std::string& device) const {
    if (report_.end == AnswerEnd::Met) {
        out << AnsweredLine(report_) << "\n" << std::flush;
        return;
    }
    // The list is empty for a cancelled wait, so nothing is printed then.
    for (const auto& line : NoAnswerLines(report_, rules_, device))
        err << "tervolt-cli: " << line << "\n";
    err.flush();
}

ProgramVerdict AwaitProgramAnswer(serial::SerialPort& port, const AnswerRules& rules,
                                  const std::function<bool()>& interrupted) {
    ProgramVerdict verdict(rules);
    // Comes before the session starts, so that start counts against the timeout, and Abandon has a
    // matcher to settle from if it fails.
    verdict.Start();
    monitor::Session session(port, {});
    if (!session.Start(0)) {
        verdict.Abandon(AnswerEnd::DeviceGone);
        return verdict;
    }
    while (!verdict.Reached()) {
        std::string raw;
        session.Poll(&raw);
        // Called even when no bytes came, since this is how the timeout and the grace are noticed.
        // Coming before the checks below, it lets a verdict in the last bytes win over a lost
        // device or an interruption.
        if (verdict.Heard(raw))
            break;
        // Abandon makes Reached true, which ends the loop. A vanished device is reported ahead of
        // an interruption.
        if (session.Vanished())
            verdict.Abandon(AnswerEnd::DeviceGone);
        else if (interrupted())
            verdict.Abandon(AnswerEnd::Cancelled);
    }
    return verdict;
}

}  // namespace tervolt::cli
