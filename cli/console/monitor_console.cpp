// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/monitor_console.h"
#include "cli/console/console_log.h"
#include "cli/exit_status.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "cli/console/adapter_return.h"
#include "cli/system/console_wait.h"
#include "cli/system/interrupt.h"
#include "cli/system/system.h"
#include "engine/download.h"
#include "engine/texts.h"
#include "monitor/monitor.h"

namespace tervolt::cli {
namespace {

using Clock = std::chrono::steady_clock;

using Step = KeyStep;

// How long one look for an adapter that went away waits: short, so that the
// keys (Ctrl-T q, Ctrl-C) are heard while it is away.
constexpr std::chrono::milliseconds kAwayWait{50};

// One console on one port, with the state its keys need.
class Console : private ConsoleActions {
public:
    Console(ConsoleJob& job, std::ostream& out, std::ostream& err, int in)
        : job_(job),
          out_(out),
          err_(err),
          in_(in),
          terminal_(IsTerminalInput(in)),
          input_(in),
          keys_(*this, job_.choices, job_.resetAfter, terminal_) {}

    int Run() {
        if (const auto refused = log_.Open(job_.choices.log)) {
            err_ << *refused << "\n";
            return kExitFailed;
        }
        const RawKeys raw(in_);
        if (job_.reopen)
            mark_ = MarkAdapter(job_.device, ports::DiscoverPortsFor(job_.device));
        if (!StartSession())
            return kExitFailed;
        Tell("console on " + job_.device + " at " + std::to_string(job_.baud) + " Bd" +
             (terminal_ ? "; Ctrl-T h shows the keys" : ""));
        for (Step step = Step::Go; step == Step::Go;) {
            step = ShowArrived(Await());
            if (step == Step::Go)
                step = TakeInput();
            if (step == Step::Go)
                step = WatchBuild();
            // Nothing the program sends can be shown once the output is
            // gone (a reader such as head that ended): the console ends.
            if (step == Step::Go && (Interrupted() || out_.bad()))
                step = Step::End;
        }
        if (session_)
            ShowHeld();
        // Said again, so that nothing the console did leaves the target held.
        if (job_.port && job_.port->IsOpen())
            monitor::HoldLinesAfter(*job_.port, job_.resetAfter);
        if (const auto failed = log_.Close())
            Say(*failed);
        if (vanished_ || log_.Failed())
            return kExitFailed;
        return status_ == kExitOk ? VerdictStatus() : status_;
    }

private:
    bool StartSession() {
        session_.emplace(*job_.port, ConsoleFormat(job_.choices));
        session_->SetInputMap(job_.choices.imap);
        if (session_->Start(job_.baud))
            return true;
        Say("tervolt-cli: " + job_.device + ": cannot switch to " + std::to_string(job_.baud) +
            " Bd");
        return false;
    }

    // A new build written on the console's port; one that is the same as
    // the last written, or that the check refuses, is told and left.
    Step WatchBuild() {
        if (!job_.watch)
            return Step::Go;
        const auto finding = job_.watch->Next(std::chrono::milliseconds(0));
        if (!finding)
            return Step::Go;
        // Told even when quiet, as without a console: a write nobody asked
        // for at the keys must not come unannounced.
        if (finding->kind == engine::BuildFinding::Kind::Same) {
            Say("--- " + job_.watch->SameText() + " ---");
            return Step::Go;
        }
        if (finding->kind == engine::BuildFinding::Kind::Refused) {
            Say("tervolt-cli: " + job_.watch->RefusedText(*finding));
            return Step::Go;
        }
        ShowHeld();
        Say("--- " + job_.watch->ChangedText() + " ---");
        const Step step = WriteAgain();
        if (step == Step::Go)
            job_.watch->Written(finding->sha256);
        return step;
    }

    // The verdict, told on stderr beside the console's own lines so that
    // stdout (and the log) hold the program's bytes alone.
    bool HearVerdict(std::string_view raw) {
        if (!job_.verdict || !job_.verdict->Heard(raw))
            return false;
        ShowHeld();
        EndOpenLine();
        job_.verdict->Tell(err_, err_, job_.device);
        return true;
    }

    int VerdictStatus() {
        if (!job_.verdict)
            return kExitOk;
        if (!job_.verdict->Reached()) {
            job_.verdict->Abandon(AnswerEnd::Ended);
            EndOpenLine();
            job_.verdict->Tell(err_, err_, job_.device);
        }
        return job_.verdict->Status();
    }

    // A line of the console's own on stderr. On a terminal stdout and stderr
    // share one screen, so a line the program left open is ended first.
    void Say(const std::string& line) override {
        EndPrompt();
        EndOpenLine();
        err_ << line << '\n' << std::flush;
    }

    // On stdout only: the log keeps the program's bytes as they came.
    void EndOpenLine() {
        if (!lineOpen_)
            return;
        out_ << '\n' << std::flush;
        lineOpen_ = false;
    }

    // The prompt of Ctrl-T s is a line of its own once something follows it.
    void EndPrompt() {
        if (!prompting_)
            return;
        err_ << '\n' << std::flush;
        prompting_ = false;
    }

    void Tell(const std::string& text) override {
        if (!job_.quiet)
            Say("--- " + text + " ---");
    }

    // `text` on stdout, `logged` (the same, of the bytes before --imap) in
    // the log.
    void Show(const std::string& text, const std::string& logged) {
        if (!text.empty()) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            out_.flush();
            lineOpen_ = text.back() != '\n';
        }
        if (!logged.empty())
            Log(logged);
        if (!logged.empty())
            logLineOpen_ = logged.back() != '\n';
    }
    void Show(const std::string& text) { Show(text, text); }

    // What the formatter holds, shown and logged.
    void ShowHeld() {
        std::string logged;
        const std::string text = session_->Flush(&logged);
        Show(text, logged);
    }

    // `text` in the log, when there is one.
    void Log(const std::string& text) {
        if (const auto failed = log_.Write(text))
            Say(*failed);
    }

    // The loop's one wait: until the port, the keys or the watched file
    // stir, a signal comes, or the nearest thing the console must do of its
    // own falls due: what the display holds back, the verdict's time, the
    // end of piped input, a changed file's settling. With `until` (the pause
    // of a paced send), only the port and what is due by then. True when
    // the port is to be read.
    bool Await(std::optional<Clock::time_point> until = std::nullopt) {
        std::array<WaitSource, 3> sources{};
        std::optional<std::chrono::milliseconds> timeout = TimeLeft<Clock>(until);
        if (session_) {
            const serial::ReadWaitable port = session_->Port().Waitable();
            sources[0] = {port.handle, port.holding || port.handle < 0};
            timeout = Sooner(timeout, session_->DueIn());
        }
        if (job_.verdict)
            timeout = Sooner(timeout, job_.verdict->NextLook());
        if (!until) {
            sources[1] = {input_.WaitHandle(), false};
            timeout = Sooner(timeout, input_.EndIn());
        }
        if (!until && job_.watch) {
            sources[2] = {job_.watch->WaitHandle(), false};
            timeout = Sooner(timeout, job_.watch->NextLook());
        }
        return WaitForAny(sources, timeout)[0];
    }

    // What came, or with `read` false (the wait woke for something else)
    // only what the display held and is due now.
    Step ShowArrived(bool read) {
        std::string raw;
        std::string logged;
        const std::uint64_t before = session_->BytesReceived();
        const std::string text =
            read ? session_->Poll(job_.verdict ? &raw : nullptr, &logged) : session_->Due(&logged);
        Show(text, logged);
        if (session_->BytesReceived() != before)
            input_.Heard();
        if (HearVerdict(raw) && job_.exitOnVerdict)
            return Step::End;
        if (session_->Vanished()) {
            ShowHeld();
            if (job_.reopen)
                return AwaitAdapter();
            Say("tervolt-cli: " + job_.device + ": " + monitor::kDeviceWentAway);
            vanished_ = true;
            return Step::Failed;
        }
        return Step::Go;
    }

    // The adapter gone: the console waits for the same one to come back, the
    // keys still heard, and goes on where it was, with the gap marked on
    // the screen and in the log.
    Step AwaitAdapter() {
        session_.reset();
        job_.port.reset();
        Mark(std::string("--- ") + kAdapterAway + " ---");
        AdapterWait wait(*mark_);
        while (!job_.port) {
            if (Interrupted() || out_.bad())
                return Step::End;
            if (const Step step = TakeInput(); step != Step::Go)
                return step;
            if (const auto node = wait.Look(kAwayWait)) {
                job_.port = job_.reopen(*node);
                if (job_.port)
                    job_.device = *node;
            }
        }
        if (!StartSession())
            return Step::Failed;
        Mark(std::string("--- ") + kAdapterBack + job_.device + " ---");
        return Step::Go;
    }

    // A line of the console's own, said even when quiet (the gap matters to
    // whoever reads the log), and in the log on a line of its own.
    void Mark(const std::string& line) {
        Say(line);
        Log(std::string(logLineOpen_ ? "\n" : "") + line + "\n");
        logLineOpen_ = false;
    }

    Step TakeInput() {
        const auto taken = input_.Take();
        if (!taken)
            return Step::End;
        return taken->empty() ? Step::Go : keys_.Take(*taken);
    }

    void Send(std::string_view given, bool typed) override {
        if (!session_) {
            Say("tervolt-cli: " + job_.device + " is away: nothing sent");
            return;
        }
        const std::string bytes =
            typed ? monitor::MapBytes(given, job_.choices.omap) : std::string(given);
        if (!session_->Send(bytes))
            Say("tervolt-cli: " + job_.device + ": not all typed bytes went out");
        if (job_.choices.echo && !bytes.empty()) {
            out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out_.flush();
            lineOpen_ = bytes.back() != '\n';
        }
    }

    std::vector<serial::SerialPort*> ResetPorts() override {
        if (!job_.port)
            return {};
        return {job_.port.get()};
    }

    void SetTimestamps(bool on) override {
        job_.choices.timestamps = on;
        if (session_)
            session_->SetTimestamps(on);
    }

    bool ShowFor(std::chrono::milliseconds wait) override {
        if (!session_) {
            std::this_thread::sleep_for(wait);
            return true;
        }
        for (const auto until = Clock::now() + wait; Clock::now() < until;)
            if (ShowArrived(Await(until)) != Step::Go)
                return false;
        return true;
    }

    void Prompt(const std::string& text) override {
        EndOpenLine();
        err_ << "\r\x1b[K--- file to send: " << text << std::flush;
        prompting_ = true;
    }

    // The whole download again on the same port. One refused before the
    // line was touched (no file, or a file the check refuses) has been told
    // why, and the console goes on with the program as it was.
    Step WriteAgain() override {
        if (!session_) {
            Say("tervolt-cli: " + job_.device + " is away: nothing written");
            return Step::Go;
        }
        ShowHeld();
        // The download's texts go to stdout, on lines of their own.
        EndOpenLine();
        Tell("writing " + job_.device + " again");
        session_.reset();
        const int written = job_.writeAgain(job_.port);
        if (written == kExitUsage && job_.port) {
            if (!StartSession())
                return Step::Failed;
            Tell("nothing written; console on " + job_.device + " at " + std::to_string(job_.baud) +
                 " Bd");
            return Step::Go;
        }
        if (written != kExitOk || !job_.port) {
            status_ = written == kExitOk ? kExitFailed : written;
            return Step::Failed;
        }
        if (!StartSession())
            return Step::Failed;
        if (job_.verdict)
            job_.verdict->Start();
        Tell("console on " + job_.device + " at " + std::to_string(job_.baud) + " Bd");
        return Step::Go;
    }

    ConsoleJob& job_;
    std::ostream& out_;
    std::ostream& err_;
    int in_;
    bool terminal_;
    std::optional<monitor::Session> session_;
    ConsoleLog log_;  // with --log
    bool vanished_ = false;
    std::optional<AdapterMark> mark_;  // with --reconnect: the adapter awaited
    bool logLineOpen_ = false;         // the log's last line is not ended
    // What stdout shows last ends within a line.
    bool lineOpen_ = false;
    bool prompting_ = false;  // the prompt of Ctrl-T s ends stderr's line
    int status_ = kExitOk;
    ConsoleInput input_;
    ConsoleKeys keys_;
};

}  // namespace

monitor::FormatOptions ConsoleFormat(const MonitorChoices& choices) {
    monitor::FormatOptions format;
    format.display = choices.hex   ? monitor::Display::Hex
                     : choices.raw ? monitor::Display::Raw
                                   : monitor::Display::Escaped;
    format.timestamps = choices.timestamps;
    return format;
}

int RunConsole(ConsoleJob job, std::ostream& out, std::ostream& err, int in) {
    Console console(job, out, err, in);
    return console.Run();
}

std::optional<std::chrono::milliseconds> ConsoleInput::EndIn() const {
    if (!ended_)
        return std::nullopt;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(lastArrival_ + kInputEndGrace - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::optional<std::string_view> ConsoleInput::Take() {
    if (ended_) {
        if (Clock::now() - lastArrival_ >= kInputEndGrace)
            return std::nullopt;
        return std::string_view();
    }
    const std::ptrdiff_t got = ReadWaitingInput(in_, buffer_, sizeof buffer_);
    if (got < 0) {
        ended_ = true;
        Heard();
        return std::string_view();
    }
    return std::string_view(buffer_, static_cast<std::size_t>(got));
}

}  // namespace tervolt::cli
