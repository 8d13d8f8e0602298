// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/board_consoles.h"
#include "cli/exit_status.h"

#include <list>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/console/console_keys.h"
#include "cli/console/console_log.h"
#include "cli/console/monitor_console.h"
#include "cli/display/line_sink.h"
#include "cli/system/console_wait.h"
#include "cli/system/interrupt.h"
#include "cli/system/system.h"
#include "engine/download.h"
#include "monitor/monitor.h"

namespace tervolt::cli {
namespace {

using Clock = std::chrono::steady_clock;

using Step = KeyStep;

// One board's console: its session on the kept port and the joiner that
// hands out its whole lines.
struct Board {
    Board(std::size_t at, const BoardConsoleNames& named, serial::SerialPort& port,
          const MonitorChoices& choices)
        : index(at),
          names(named),
          session(port, ConsoleFormat(choices)),
          joiner(named.port + ": "),
          logJoiner(named.port + ": ") {
        session.SetInputMap(choices.imap);
    }

    std::size_t index;  // in the batch
    const BoardConsoleNames& names;
    monitor::Session session;
    monitor::LineJoiner joiner;
    monitor::LineJoiner logJoiner;  // the same lines, of the bytes before --imap
    Clock::time_point lastArrival = Clock::now();
};

// The consoles of every board with a port, from one thread: one wait over
// every port, and only the ports that stirred are read, so nothing is
// shared between threads.
class Consoles : private ConsoleActions {
public:
    Consoles(BoardConsolesJob& job, std::ostream& out, std::ostream& err, int in)
        : job_(job),
          out_(out),
          sink_(out, job.terminal, 0),
          err_(err),
          in_(in),
          terminal_(IsTerminalInput(in)),
          echo_("> "),
          input_(in),
          keys_(*this, job_.choices, job_.resetAfter, terminal_) {}

    int Run() {
        if (const auto refused = log_.Open(job_.choices.log)) {
            err_ << *refused << "\n";
            return job_.batchStatus != kExitOk ? job_.batchStatus : kExitFailed;
        }
        const RawKeys raw(in_);
        StartSessions();
        if (terminal_ && !boards_.empty())
            Tell("typed keys go to every board; Ctrl-T h shows the keys");
        for (Step step = boards_.empty() ? Step::End : Step::Go; step == Step::Go;) {
            ShowArrived(Await());
            step = boards_.empty() ? Step::End : TakeInput();
            if (step == Step::Go && job_.watch)
                step = WatchBuild();
            // Nothing can be shown once the output is gone: the consoles end.
            if (step == Step::Go && (Interrupted() || out_.bad()))
                step = Step::End;
        }
        EndSessions();
        // Said again, so that nothing the console did leaves a target held.
        for (auto& port : job_.ports)
            if (port && port->IsOpen())
                monitor::HoldLinesAfter(*port, job_.resetAfter);
        if (const auto failed = log_.Close())
            err_ << *failed << "\n";
        if (job_.batchStatus != kExitOk)
            return job_.batchStatus;
        return log_.Failed() || vanished_ ? kExitFailed : kExitOk;
    }

private:
    void StartSessions() {
        for (std::size_t i = 0; i < job_.ports.size(); ++i) {
            if (!job_.ports[i])
                continue;
            const BoardConsoleNames& names = job_.boards[i];
            auto& board = boards_.emplace_back(i, names, *job_.ports[i], job_.choices);
            if (!board.session.Start(names.baud)) {
                err_ << "tervolt-cli: " << names.device << ": cannot switch to " << names.baud
                     << " Bd\n";
                boards_.pop_back();
                job_.ports[i].reset();
                vanished_ = true;
                continue;
            }
            Tell("console on " + names.device + " at " + std::to_string(names.baud) + " Bd");
        }
    }

    // Whatever each board still holds, shown as lines of their own.
    void EndSessions() {
        for (auto& board : boards_) ShowHeld(board);
        Show(echo_.Flush());
        boards_.clear();
    }

    void Tell(const std::string& text) override {
        if (!job_.quiet)
            Say("--- " + text + " ---");
    }

    void Show(const std::string& lines, const std::string& logged) {
        if (!lines.empty())
            sink_.WholeLines(lines);
        if (!logged.empty())
            Log(logged);
    }
    void Show(const std::string& lines) { Show(lines, lines); }

    // What a board's formatter and joiners hold, as lines of their own.
    void ShowHeld(Board& board) {
        std::string logged;
        const std::string text = board.session.Flush(&logged);
        Show(board.joiner.Feed(text) + board.joiner.Flush(),
             board.logJoiner.Feed(logged) + board.logJoiner.Flush());
    }

    // `text` in the log, when there is one.
    void Log(const std::string& text) {
        if (const auto failed = log_.Write(text))
            err_ << *failed << "\n";
    }

    // The loop's one wait, over every board's port, the keys and the
    // watched file, until one stirs, a signal comes, or the nearest thing
    // due of the consoles' own: what a board's display holds back, a line a
    // board left unfinished, the end of piped input, a changed file's
    // settling. With `until` (the pause of a paced send), only the ports and
    // what is due by then. Whether each board's port is to be read, in the
    // boards' order.
    std::vector<bool> Await(std::optional<Clock::time_point> until = std::nullopt) {
        std::vector<WaitSource> sources;
        sources.reserve(boards_.size() + 2);
        std::optional<std::chrono::milliseconds> timeout = TimeLeft<Clock>(until);
        for (auto& board : boards_) {
            const serial::ReadWaitable port = board.session.Port().Waitable();
            sources.push_back({port.handle, port.holding || port.handle < 0});
            timeout = Sooner(timeout, board.session.DueIn());
            if (board.joiner.Holds() || board.logJoiner.Holds())
                timeout = Sooner(timeout, TimeLeft<Clock>(board.lastArrival + kHeldLineGrace));
        }
        if (!until) {
            sources.push_back({input_.WaitHandle(), false});
            timeout = Sooner(timeout, input_.EndIn());
        }
        if (!until && job_.watch) {
            sources.push_back({job_.watch->WaitHandle(), false});
            timeout = Sooner(timeout, job_.watch->NextLook());
        }
        std::vector<bool> ready = WaitForAny(sources, timeout);
        ready.resize(boards_.size());
        return ready;
    }

    // What came on each port `read` marks, and what every board's display
    // held and is due now.
    void ShowArrived(const std::vector<bool>& read) {
        std::size_t at = 0;
        for (auto it = boards_.begin(); it != boards_.end(); ++at) {
            const std::uint64_t before = it->session.BytesReceived();
            std::string logged;
            const std::string text = at < read.size() && read[at]
                                         ? it->session.Poll(nullptr, &logged)
                                         : it->session.Due(&logged);
            const auto now = Clock::now();
            if (it->session.BytesReceived() != before) {
                it->lastArrival = now;
                input_.Heard();
            }
            Show(it->joiner.Feed(text), it->logJoiner.Feed(logged));
            if (now - it->lastArrival >= kHeldLineGrace)
                Show(it->joiner.Flush(), it->logJoiner.Flush());
            if (!it->session.Vanished()) {
                ++it;
                continue;
            }
            // The board's last words first, then why there are no more.
            ShowHeld(*it);
            err_ << "tervolt-cli: " << it->names.device << ": " << monitor::kDeviceWentAway << "\n";
            vanished_ = true;
            job_.ports[it->index].reset();
            it = boards_.erase(it);
        }
    }

    Step TakeInput() {
        const auto taken = input_.Take();
        if (!taken)
            return Step::End;
        const Step step = taken->empty() ? Step::Go : keys_.Take(*taken);
        return step == Step::Go ? Step::Go : Step::End;
    }

    // To every board; the local echo is a line of its own too.
    void Send(std::string_view given, bool typed) override {
        const std::string bytes =
            typed ? monitor::MapBytes(given, job_.choices.omap) : std::string(given);
        for (auto& board : boards_)
            if (!board.session.Send(bytes))
                err_ << "tervolt-cli: " << board.names.device << ": not all typed bytes went out\n";
        if (job_.choices.echo)
            Show(echo_.Feed(bytes));
    }

    // Every program restarts at once, as after the download's own reset.
    std::vector<serial::SerialPort*> ResetPorts() override {
        std::vector<serial::SerialPort*> ports;
        for (auto& board : boards_) ports.push_back(&board.session.Port());
        return ports;
    }

    void SetTimestamps(bool on) override {
        job_.choices.timestamps = on;
        for (auto& board : boards_) board.session.SetTimestamps(on);
    }

    bool ShowFor(std::chrono::milliseconds wait) override {
        for (const auto until = Clock::now() + wait; Clock::now() < until;) {
            ShowArrived(Await(until));
            if (boards_.empty())
                return false;
        }
        return true;
    }

    void Say(const std::string& line) override {
        EndPrompt();
        err_ << line << "\n" << std::flush;
    }

    void Prompt(const std::string& text) override {
        err_ << "\r\x1b[K--- file to send: " << text << std::flush;
        prompting_ = true;
    }

    void EndPrompt() {
        if (!prompting_)
            return;
        err_ << '\n' << std::flush;
        prompting_ = false;
    }

    // The batch again, every board on its kept port (a board without one
    // opens it as the first batch did); the boards that end "All OK !" come
    // back to the console. A batch refused before any board was touched has
    // been told why, and every console goes on as it was.
    Step WriteAgain() override {
        Tell("writing every board again");
        EndSessions();
        const int status = job_.writeAgain(job_.ports);
        if (status != kExitUsage)
            job_.batchStatus = status;
        StartSessions();
        return boards_.empty() ? Step::End : Step::Go;
    }

    // A new build written to every board; the same content, or a file the
    // check refuses, told and left.
    Step WatchBuild() {
        const auto finding = job_.watch->Next(std::chrono::milliseconds(0));
        if (!finding)
            return Step::Go;
        if (finding->kind == engine::BuildFinding::Kind::Refused) {
            err_ << "tervolt-cli: " << job_.watch->RefusedText(*finding) << "\n" << std::flush;
            return Step::Go;
        }
        const bool same = finding->kind == engine::BuildFinding::Kind::Same;
        err_ << "--- " << (same ? job_.watch->SameText() : job_.watch->ChangedText()) << " ---\n"
             << std::flush;
        if (same)
            return Step::Go;
        const Step step = WriteAgain();
        if (job_.batchStatus == kExitOk)
            job_.watch->Written(finding->sha256);
        return step;
    }

    BoardConsolesJob& job_;
    std::ostream& out_;  // through sink_; looked at only to see it fail
    LineSink sink_;
    std::ostream& err_;
    int in_;
    bool terminal_;
    std::list<Board> boards_;  // a session is never moved
    monitor::LineJoiner echo_;
    ConsoleLog log_;  // with --log
    bool vanished_ = false;
    bool prompting_ = false;  // the prompt of Ctrl-T s ends stderr's line
    ConsoleInput input_;
    ConsoleKeys keys_;
};

}  // namespace

int RunBoardConsoles(BoardConsolesJob job, std::ostream& out, std::ostream& err, int in) {
    Consoles consoles(job, out, err, in);
    return consoles.Run();
}

}  // namespace tervolt::cli
