// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/jig/jig.h"
#include "cli/exit_status.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/answer/program_answer.h"
#include "cli/display/line_sink.h"
#include "cli/jig/arrivals.h"
#include "cli/jig/events.h"
#include "cli/jig/operator.h"
#include "cli/jig/platform.h"
#include "cli/jig/slots.h"
#include "cli/options/options.h"
#include "cli/options/port_values.h"
#include "cli/run/board.h"
#include "cli/run/record.h"
#include "cli/run/status.h"
#include "cli/run/tries.h"
#include "engine/sha256.h"
#include "engine/texts.h"
#include "ports/port_discovery.h"
#include "ports/port_monitor.h"
#include "settings/settings_file.h"

namespace tervolt::cli {
namespace {

// How long the wait listens for a device event before it looks at Ctrl-C
// and at nodes not yet ready; and how often the list is read regardless,
// for a system without device events and for an event missed.
constexpr std::chrono::milliseconds kEventWait{200};
constexpr std::chrono::milliseconds kLookInterval{1000};
// How long what discovery says of a new adapter must stay the same before
// its board starts: a look between events can come while udev is still
// reading its ids, making its links and setting its node's owner and mode.
constexpr std::chrono::milliseconds kSettleTime{150};

// All that one board's thread needs, held by value: Start moves it into the thread, so it does not
// depend on the loop or the adapter list it was made from.
struct JigBoard {
    std::string label;  // shown and recorded: the slot's name, or the port as named
    std::string port;   // as named, or the device found
    Resolution resolution;
    SerialPortInfo info;  // what discovery knows of the adapter; empty when nothing
};

// One run of the jig. Start gives each board a thread that runs WriteBoard and leaves one report
// in reports_; Finish joins the threads and turns the reports into the summary and exit status.
// The board threads never touch running_, so it has no lock and belongs to the thread that calls
// Start, Running, Reap and Finish. The choices are held by reference and must outlive the object.
class Jig {
public:
    // `record`: the record kept of every try, none when none is kept.
    Jig(const JigChoices& choices, std::ostream& out, std::ostream& err,
        std::function<bool()> interrupted, std::unique_ptr<RecordFile> record)
        : choices_(choices),
          out_(out),
          err_(err),
          interrupted_(std::move(interrupted)),
          sink_(out, false, 0),
          events_(out),
          record_(std::move(record)),
          fileName_(NamePart(choices.setup.file)),
          sha256_(FileSha256(choices.setup.file)) {}

    // Quiet silences only the human text; the JSON event goes out regardless.
    void Say(const std::string& text, const JsonEvent& event) {
        if (choices_.jsonEvents)
            events_.Emit(event);
        else if (!choices_.quiet)
            sink_.Line(text);
    }

    // An ended thread stays listed until Reap, so its flag is asked as well: a node counts as free
    // as soon as its board is done, even before its entry is removed.
    bool Running(const std::string& node) const {
        return std::any_of(running_.begin(), running_.end(),
                           [&](const BoardThread& r) { return r.node == node && !*r.done; });
    }

    void Start(JigBoard board) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Copied out first, because the lambda's capture below moves the board away.
        const std::string node = board.info.node;
        // The thread can be running before push_back has stored its entry. That is harmless only
        // because it uses its own board, its flag and the locked members, and never looks itself
        // up in running_.
        running_.push_back({node, done, std::jthread([this, done, b = std::move(board)] {
                                const BoardReport report = WriteBoard(b);
                                {
                                    // The report goes in before the flag is set, so a board seen
                                    // as done has already been counted. Reports therefore stand in
                                    // the order the boards ended, not the order they started.
                                    const std::lock_guard lock(mutex_);
                                    reports_.push_back(report);
                                }
                                *done = true;
                            })});
    }

    // Forgets the threads of boards that have ended.
    void Reap() {
        // Erasing an entry joins its thread. Only those whose flag is set are taken, and setting
        // it is the thread's last step, so the wait for new boards is not held up by a download.
        running_.remove_if([](const BoardThread& r) { return r.done->load(); });
    }

    // Waits for every board, then the summary; the exit status.
    int Finish(bool singleBoard) {
        // Once this returns no thread is left to add a report, so the figures below are final. The
        // lambda takes no stop token, so the stop request of a jthread's destructor does not cut a
        // board short.
        running_.clear();  // joins
        const std::lock_guard lock(mutex_);
        // Only a single board named on the command line gives its own outcome as the status. With
        // --wait singleBoard is false, so even one board is judged as a batch.
        int status = singleBoard && reports_.size() == 1 ? ExitStatusOf(reports_[0].outcome)
                                                         : BatchExitStatus(reports_);
        // answered is optional: it equals false only when an answer was awaited and not met. Left
        // unset, it compares unequal and the write's status stands.
        if (singleBoard && reports_.size() == 1 && reports_[0].answered == false)
            status = kExitNoAnswer;
        // A record lost is output that could not be written: the boards
        // went well, the run did not.
        if (recordLost_ && status == kExitOk)
            status = kExitFailed;
        if (choices_.jsonEvents) {
            std::size_t ok = 0, cancelled = 0;
            for (const auto& r : reports_) {
                // An unset answer counts as good, a failed one does not. Of four boards, two
                // written, one written but without its answer and one cancelled, ok is 2 and
                // cancelled 1, so the summary reports 1 as failed.
                ok += r.outcome == RunOutcome::Success && r.answered.value_or(true);
                cancelled +=
                    r.outcome == RunOutcome::Cancelled || r.outcome == RunOutcome::SearchCancelled;
            }
            events_.Emit(SummaryEvent(reports_.size(), ok, cancelled, status));
        } else {
            std::string table = SummaryTable(reports_);
            table.pop_back();  // the sink ends the line
            // Sent to the sink directly and not through Say, so the summary is printed even when
            // quiet is set.
            sink_.Line("");
            sink_.Line(table);
        }
        out_.flush();
        return status;
    }

private:
    // The flag is shared with the thread's lambda, which sets it, while Running and Reap read it
    // from here. An atomic cannot be moved, so the entry holds a pointer to it.
    struct BoardThread {
        std::string node;
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    // Sets exactly one of sink and events, which JigOperator relies on to choose its display. The
    // trace takes errMutex_, which is not recursive, so an operator must not be called while that
    // lock is held.
    JigDisplay Display() {
        JigDisplay display = choices_.jsonEvents ? JigDisplay{nullptr, &events_, choices_.quiet}
                                                 : JigDisplay{&sink_, nullptr, choices_.quiet};
        if (choices_.verbose)
            display.trace = [this](const std::string& line) {
                const std::lock_guard lock(errMutex_);
                err_ << "tervolt-cli: " << line << "\n" << std::flush;
            };
        return display;
    }

    // The resolved job's device comes first. Without a job it is the node discovery found, which
    // is empty when there was no adapter either.
    std::string Device(const JigBoard& board) const {
        const DownloadJob* job = board.resolution ? &*board.resolution : nullptr;
        return job ? job->device : board.info.node;
    }

    // Called at the start of each try, so a reader of the JSON gets a new "board" event with a
    // higher "try" for a repeat. The human text names the adapter only on the first try.
    void TellBoard(const JigBoard& board, int attempt) {
        const std::string device = Device(board);
        std::string text = board.label + ": ";
        if (attempt > 1)
            text += TryAgainText(attempt);
        else
            text += "new board" +
                    (board.info.node.empty() ? std::string() : " on " + DescribePort(board.info));
        Say(text, JsonEvent("board")
                      .Text("slot", board.label)
                      .Text("device", device)
                      .Text("serial", board.info.serial)
                      .Text("usb", UsbIds(board.info))
                      .Count("try", static_cast<std::size_t>(attempt)));
    }

    // `kept` is null unless an answer is awaited; otherwise it is where the run can leave the open
    // port for AwaitAnswer.
    BoardRun Try(const JigBoard& board, JigOperator& op, std::unique_ptr<SerialPort>* kept) {
        try {
            // The operator goes in twice, once to be asked and shown things and once as the
            // observer of the exchanges.
            return RunBoard(board.resolution, {board.port, choices_.setup.speed}, op, op, kept);
        } catch (const std::exception& e) {
            // Nothing may escape a board's thread: the error is this board's.
            op.ShowBox(e.what());
            // A run made by hand, so that the caller treats a throw like any other failure: the
            // reason reaches stderr through TellResult and the record through Keep.
            BoardRun run;
            run.report.outcome = RunOutcome::Error;
            run.report.error = e.what();
            run.reason = e.what();
            return run;
        }
    }

    // Adds one line to the record for each try, not for each board. It must come after
    // AwaitAnswer, which changes the report's result and the status to the verdict's.
    void Keep(const JigBoard& board, int attempt, const BoardRun& run, const BoardReport& report,
              std::chrono::system_clock::time_point started, int status,
              const std::optional<AnswerReport>& answer) {
        if (!record_)
            return;
        BoardRecord line;
        line.started = started;
        // Taken now, so the span from started to ended includes the wait for the answer. The
        // seconds further down come from the operator's report, made before that wait, and cover
        // the try alone.
        line.ended = std::chrono::system_clock::now();
        line.slot = board.label;
        line.device = Device(board);
        line.serial = board.info.serial;
        line.usb = UsbIds(board.info);
        line.file = fileName_;
        line.sha256 = sha256_;
        line.speed = choices_.setup.speed.Text();
        line.eeprom = choices_.setup.eeprom == 1;
        line.attempt = attempt;
        line.records = run.report.records;
        line.bytes = run.report.dataBytes;
        line.seconds = report.seconds;
        line.result = report.result;
        line.status = status;
        line.reason = run.reason.value_or("");
        // These fields are filled only when answer rules are set. "not awaited" then marks a try
        // that never got as far as listening, such as one whose write failed.
        if (choices_.answer.Awaits()) {
            line.expected = RulesText(choices_.answer);
            line.answered = answer ? AnswerWord(answer->end) : "not awaited";
            line.answer = answer ? answer->line : "";
        }
        const auto why = record_->Append(line);
        if (!why)
            return;
        // The board carries on; Finish later turns an otherwise good exit status into a failure.
        // The flag is atomic because several boards' threads may set it.
        recordLost_ = true;
        const std::lock_guard lock(errMutex_);
        // logFile can be dereferenced here because RunJig opens a record only when it is set.
        err_ << "tervolt-cli: warning: --log " << *choices_.logFile << ": the record of "
             << board.label << " (try " << attempt << ") was not written: " << why->reason << "\n"
             << std::flush;
    }

    // Runs before any answer is awaited, so the "result" event speaks of the write alone. A board
    // that then fails to answer has a good "result" followed by an "answer" event with the
    // verdict's status. The reason goes to stderr with either display.
    void TellResult(const JigBoard& board, int attempt, const BoardRun& run,
                    const BoardReport& report, int status) {
        if (run.reason) {
            const std::lock_guard lock(errMutex_);
            // Led by the slot even when the reason names the device: the slot
            // is what the operator at the jig goes by.
            const bool led = run.reason->rfind(board.label + ":", 0) == 0;
            // The label is added only when missing: for slot "A", the reason "A: no reply" is
            // printed as it is, while "no reply" becomes "A: no reply".
            err_ << "tervolt-cli: " << (led ? "" : board.label + ": ") << *run.reason << "\n"
                 << std::flush;
        }
        if (!choices_.jsonEvents)
            return;
        events_.Emit(JsonEvent("result")
                         .Text("slot", board.label)
                         .Count("try", static_cast<std::size_t>(attempt))
                         .Text("result", report.result)
                         .Count("status", static_cast<std::size_t>(status))
                         .Count("records", run.report.records)
                         .Count("bytes", run.report.dataBytes)
                         .Number("seconds", report.seconds)
                         .Text("reason", run.reason.value_or("")));
    }

    // The program's answer on the board's kept port, told as an event or
    // on stderr; the board's result and status become the verdict's.
    AnswerReport AwaitAnswer(const JigBoard& board, int attempt, SerialPort& port,
                             BoardReport& report, int& status) {
        // Blocks this board's thread only, and is given the interrupt check so that the wait can
        // be ended early.
        const ProgramVerdict verdict = AwaitProgramAnswer(port, choices_.answer, interrupted_);
        const AnswerReport& answer = verdict.Report();
        // The report's outcome stays Success, since the write did succeed. This field is what lets
        // Finish tell an unanswered board from a good one.
        report.answered = answer.end == AnswerEnd::Met;
        report.result = "All OK !, " + AnswerWord(answer.end);
        status = verdict.Status();
        std::vector<std::string> reasons = NoAnswerLines(answer, choices_.answer, board.label);
        // Said only when retries were asked for, as the operator might otherwise expect another
        // try to follow.
        if (!reasons.empty() && choices_.retries > 0)
            reasons.front() += " (not written again)";
        if (choices_.jsonEvents) {
            std::string lastLines;
            for (const auto& line : answer.lastLines) lastLines += line + "\n";
            events_.Emit(JsonEvent("answer")
                             .Text("slot", board.label)
                             .Count("try", static_cast<std::size_t>(attempt))
                             .Text("expected", RulesText(choices_.answer))
                             .Text("answered", AnswerWord(answer.end))
                             .Text("line", answer.line)
                             .Text("last_lines", lastLines)
                             .Count("status", static_cast<std::size_t>(status)));
        } else if (answer.end == AnswerEnd::Met && !choices_.quiet) {
            sink_.Line(board.label + ": " + AnsweredLine(answer));
        }
        // Held over the whole loop, so that one board's lines are not mixed with another's.
        const std::lock_guard lock(errMutex_);
        for (const auto& line : reasons) err_ << "tervolt-cli: " << line << "\n";
        err_.flush();
        return answer;
    }

    // Every try of one board; how the last one ended.
    BoardReport WriteBoard(const JigBoard& board) {
        for (int attempt = 1;; ++attempt) {
            TellBoard(board, attempt);
            const auto started = std::chrono::system_clock::now();
            // A new operator for each try, so the record count, the progress, the clock and a
            // noted cancel all start afresh.
            JigOperator op(Display(), board.label, choices_.setup.eeprom == 1, interrupted_);
            // Lives inside the loop, so a port kept for the answer is released before the next try
            // needs it.
            std::unique_ptr<SerialPort> kept;
            const bool awaits = choices_.answer.Awaits();
            const BoardRun run = Try(board, op, awaits ? &kept : nullptr);
            BoardReport report = op.Report(run.report.outcome, run.report.lastBox);
            report.port = board.label;
            // Told after the report, whose result stays "All OK !".
            if (AsksForManualReset(board.resolution, run))
                op.Info(kInfoPressReset);
            int status = ExitStatusOf(run.report.outcome);
            TellResult(board, attempt, run, report, status);
            std::optional<AnswerReport> answer;
            // Listening needs both a successful write and a port that was really handed over;
            // otherwise the report and status stay the write's.
            if (awaits && run.report.outcome == RunOutcome::Success && kept)
                answer = AwaitAnswer(board, attempt, *kept, report, status);
            Keep(board, attempt, run, report, started, status, answer);
            // retries counts the tries after the first: with 2, attempts 1 and 2 may be followed
            // by another and attempt 3 is the last. The interrupt is asked too, so that Ctrl-C
            // does not begin a new try. The function may be empty and is tested before the call.
            const bool again = static_cast<unsigned>(attempt) <= choices_.retries &&
                               WorthAnotherTry(run) && !(interrupted_ && interrupted_());
            // Only the last try's report is returned, so a board written three times counts once
            // in the summary.
            if (!again)
                return report;
        }
    }

    const JigChoices& choices_;
    std::ostream& out_;
    std::ostream& err_;
    std::function<bool()> interrupted_;
    LineSink sink_;
    EventStream events_;
    std::unique_ptr<RecordFile> record_;
    // This and the hash are worked out once, at construction, and are const, so the boards'
    // threads read them without a lock.
    const std::string fileName_;
    const std::string sha256_;
    std::mutex mutex_;     // reports_
    std::mutex errMutex_;  // the stderr lines of several boards
    std::atomic<bool> recordLost_{false};
    std::vector<BoardReport> reports_;
    std::list<BoardThread> running_;  // last member: its threads end before the rest goes
};

// The USB and ACM adapters the patterns take (all of them with none).
std::vector<SerialPortInfo> MatchingAdapters(const std::vector<std::string>& patterns) {
    std::vector<SerialPortInfo> found;
    for (auto& port : DiscoverSerialPorts()) {
        if (!port.IsAdapter() || !port.Numbered())
            continue;
        const bool taken =
            patterns.empty() || std::any_of(patterns.begin(), patterns.end(),
                                            [&](const auto& p) { return PortMatches(p, port); });
        if (taken)
            found.push_back(std::move(port));
    }
    return found;
}

// The slot's name becomes the label, or the node when the adapter has no path id to name it by.
// resolve runs here, on the waiting thread, before the board's own thread exists.
JigBoard BoardOnAdapter(const SerialPortInfo& info, const SlotNames& slots,
                        const std::function<Resolution(const std::string&)>& resolve) {
    const std::string slot = slots.Name(info.idPath);
    return {slot.empty() ? info.node : slot, info.node, resolve(info.node), info};
}

int WaitForBoards(Jig& jig, const JigChoices& choices, const SlotNames& slots,
                  const std::function<Resolution(const std::string&)>& resolve,
                  const std::function<bool()>& interrupted) {
    // Made before the first listing, so that a device added while the list is read can still show
    // up as an event.
    PortMonitor monitor;
    Arrivals arrivals(MatchingAdapters(choices.ports), kSettleTime);
    const std::size_t leftAlone = arrivals.LeftAlone();
    jig.Say("Waiting for boards: plug one in; Ctrl-C ends" +
                (leftAlone == 0 ? std::string()
                                : " (" + std::to_string(leftAlone) +
                                      " adapter(s) already plugged in are left alone)"),
            JsonEvent("waiting").Count("left_alone", leftAlone));
    auto lastLook = std::chrono::steady_clock::now();
    while (!(interrupted && interrupted())) {
        const bool event = WaitForPortEvent(monitor.Fd(), kEventWait);
        // Changes are taken only after the descriptor was readable, so a plain timeout never tries
        // to read from it.
        const bool changed = event && monitor.TakeChanges();
        const auto now = std::chrono::steady_clock::now();
        // A look needs a change, an adapter still pending, or a full interval since the last one.
        // In a quiet jig the wake-ups at about 200, 400, 600 and 800 ms go back to waiting and the
        // one at 1000 ms looks. With one pending, each wake-up looks, and as 200 ms is longer than
        // the settling time, the next look can already find it settled.
        if (!changed && !arrivals.Pending() && now - lastLook < kLookInterval)
            continue;
        lastLook = now;
        const auto starting = arrivals.Look(
            MatchingAdapters(choices.ports), now,
            [&](const std::string& node) { return jig.Running(node); }, NodeReady);
        for (const auto& info : starting) jig.Start(BoardOnAdapter(info, slots, resolve));
        // Without this the list would keep an entry for each ended board for as long as the jig
        // waits.
        jig.Reap();
    }
    // Reached by an interrupt. Boards still being written are given the same check through their
    // operators, and Finish waits for them before it counts.
    return jig.Finish(false);
}

}  // namespace

// Any one of these is enough. Answer rules or a verbosity alone do not ask for the jig, though
// JigChoicesFrom hands both on.
bool WantsJig(const Options& options) {
    return options.wait || options.logFile || options.retries > 0 || options.jsonEvents;
}

JigChoices JigChoicesFrom(const Options& options, const Setup& setup) {
    JigChoices choices;
    choices.setup = setup;
    choices.ports = options.ports;
    choices.wait = options.wait;
    choices.retries = options.retries;
    choices.logFile = options.logFile;
    choices.logCsv = options.logCsv;
    choices.jsonEvents = options.jsonEvents;
    // Quiet and verbose come from one setting, so they are never both true; at normal verbosity
    // both are false.
    choices.quiet = options.verbosity == Verbosity::Quiet;
    choices.verbose = options.verbosity == Verbosity::Verbose;
    choices.settingsPath = SettingsFile(ProgramDirFromCwd()).Path();
    choices.answer = options.answer;
    return choices;
}

int RunJig(const JigChoices& choices, const std::function<Resolution(const std::string&)>& resolve,
           std::ostream& out, std::ostream& err, const std::function<bool()>& interrupted) {
    // Opened before anything else, so a record that cannot be opened ends the run before a board
    // is touched.
    std::unique_ptr<RecordFile> record;
    if (choices.logFile) {
        auto opened = OpenRecordFile(*choices.logFile,
                                     choices.logCsv ? RecordFormat::Csv : RecordFormat::JsonLines);
        if (!opened) {
            err << "tervolt-cli: --log " << opened.error().reason << "\n";
            return kExitFailed;
        }
        record = std::move(*opened);
    }
    Jig jig(choices, out, err, interrupted, std::move(record));
    // Read once: names changed in the settings file while the jig runs are not picked up.
    const SlotNames slots = SlotNames::FromFile(choices.settingsPath);
    if (choices.wait)
        return WaitForBoards(jig, choices, slots, resolve, interrupted);

    // Without --port the port of the settings is used, as a list of one.
    const std::vector<std::string> given =
        choices.ports.empty() ? std::vector<std::string>{choices.setup.port} : choices.ports;
    // The adapters are passed as a function, so they are listed only if the choice calls for them.
    const BoardPorts chosen = ChooseBoardPorts(given, [] {
        std::vector<std::string> nodes;
        for (const auto& port : MatchingAdapters({})) nodes.push_back(port.node);
        return nodes;
    });
    // No board has been started yet, so returning here leaves no thread to join and prints no
    // summary.
    if (!chosen) {
        err << "tervolt-cli: " << chosen.error().reason << "\nTry 'tervolt-cli --help'.\n";
        return kExitUsage;
    }
    const auto& ports = *chosen;
    for (const auto& port : ports) {
        Resolution resolution = resolve(port);
        // Must be read from the resolution before the Start call below moves it into the board.
        SerialPortInfo info = FoundAdapter(resolution);
        const std::string slot = slots.Name(info.idPath);
        jig.Start({slot.empty() ? port : slot, port, std::move(resolution), std::move(info)});
    }
    // The ports are counted after the choice, so a single value that stands for several devices is
    // judged as a batch.
    return jig.Finish(ports.size() == 1);
}

}  // namespace tervolt::cli
