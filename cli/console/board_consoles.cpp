// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/board_consoles.h"
#include "cli/exit_status.h"

#include <list>
#include <ostream>
#include <vector>

#include "cli/console/monitor_console.h"
#include "cli/display/line_sink.h"
#include "cli/system/interrupt.h"
#include "cli/system/system.h"
#include "engine/download.h"
#include "monitor/monitor.h"

namespace tervolt::cli {
namespace {

using Clock = std::chrono::steady_clock;

enum class Step { Go, End };

// One board's console: its session on the kept port and the joiner that
// hands out its whole lines.
struct Board {
    Board(std::size_t at, const BoardConsoleNames& named, SerialPort& port,
          const MonitorChoices& choices)
        : index(at),
          names(named),
          session(port, ConsoleFormat(choices)),
          joiner(named.port + ": ") {}

    std::size_t index;  // in the batch
    const BoardConsoleNames& names;
    monitor::Session session;
    monitor::LineJoiner joiner;
    Clock::time_point lastArrival = Clock::now();
};

// The consoles of every board with a port, polled in turn from one thread:
// each poll waits only briefly, and nothing is shared between threads.
class Consoles {
public:
    Consoles(BoardConsolesJob& job, std::ostream& out, std::ostream& err, int in)
        : job_(job),
          out_(out),
          sink_(out, job.terminal, 0),
          err_(err),
          in_(in),
          terminal_(IsTerminalInput(in)),
          echo_("> "),
          input_(in) {}

    int Run() {
        if (job_.choices.log && !log_.Open(*job_.choices.log)) {
            err_ << "tervolt-cli: cannot open " << *job_.choices.log
                 << " for the console log: " << log_.Error() << "\n";
            return job_.batchStatus != kExitOk ? job_.batchStatus : kExitFailed;
        }
        const RawKeys raw(in_);
        StartSessions();
        if (terminal_ && !boards_.empty())
            Tell("typed keys go to every board; Ctrl-T h shows the keys");
        for (Step step = boards_.empty() ? Step::End : Step::Go; step == Step::Go;) {
            ShowArrived();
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
        if (log_.IsOpen() && !log_.Close())
            LogFailed();
        if (job_.batchStatus != kExitOk)
            return job_.batchStatus;
        return logFailed_ || vanished_ ? kExitFailed : kExitOk;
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
        for (auto& board : boards_)
            Show(board.joiner.Feed(board.session.Flush()) + board.joiner.Flush());
        Show(echo_.Flush());
        boards_.clear();
    }

    void Tell(const std::string& text) {
        if (!job_.quiet)
            err_ << "--- " << text << " ---\n" << std::flush;
    }

    void Show(const std::string& lines) {
        if (lines.empty())
            return;
        sink_.WholeLines(lines);
        if (log_.IsOpen() && !log_.Write(lines))
            LogFailed();
    }

    void LogFailed() {
        if (logFailed_)
            return;
        logFailed_ = true;
        err_ << "tervolt-cli: cannot write the console log " << *job_.choices.log << ": "
             << log_.Error() << "\n";
    }

    void ShowArrived() {
        for (auto it = boards_.begin(); it != boards_.end();) {
            const std::uint64_t before = it->session.BytesReceived();
            const std::string text = it->session.Poll();
            const auto now = Clock::now();
            if (it->session.BytesReceived() != before) {
                it->lastArrival = now;
                input_.Heard();
            }
            Show(it->joiner.Feed(text));
            if (now - it->lastArrival >= kHeldLineGrace)
                Show(it->joiner.Flush());
            if (!it->session.Vanished()) {
                ++it;
                continue;
            }
            // The board's last words first, then why there are no more.
            Show(it->joiner.Feed(it->session.Flush()) + it->joiner.Flush());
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
        const std::string_view typed = *taken;
        if (typed.empty())
            return Step::Go;
        if (!terminal_)
            return Send(typed);
        for (const char key : typed)
            if (TakeKey(key) == Step::End)
                return Step::End;
        return Step::Go;
    }

    // To every board; the local echo is a line of its own too.
    Step Send(std::string_view bytes) {
        for (auto& board : boards_)
            if (!board.session.Send(bytes))
                err_ << "tervolt-cli: " << board.names.device << ": not all typed bytes went out\n";
        if (job_.choices.echo)
            Show(echo_.Feed(bytes));
        return Step::Go;
    }

    Step TakeKey(char key) {
        switch (DecodeConsoleKey(key, afterPrefix_)) {
            case ConsoleKey::End:
                return Step::End;
            case ConsoleKey::WriteAgain:
                return WriteAgain();
            case ConsoleKey::Reset:
                PulseResets();
                return Step::Go;
            case ConsoleKey::Help:
                err_ << ConsoleKeysHelp() << "\n" << std::flush;
                return Step::Go;
            case ConsoleKey::LineEnd:
                return Send(monitor::LineEndBytes(ConsoleLineEnd(job_.choices.eol)));
            case ConsoleKey::Send:
                return Send(std::string_view(&key, 1));
            case ConsoleKey::Prefix:
            case ConsoleKey::Nothing:
                return Step::Go;
        }
        return Step::Go;
    }

    // Every program restarts at once, as after the download's own reset.
    void PulseResets() {
        Tell(ResetText(job_.resetAfter));
        std::vector<SerialPort*> ports;
        for (auto& board : boards_) ports.push_back(&board.session.Port());
        monitor::PulseReset(ports, job_.resetAfter);
    }

    // The batch again, every board on its kept port (a board without one
    // opens it as the first batch did); the boards that end "All OK !" come
    // back to the console. A batch refused before any board was touched has
    // been told why, and every console goes on as it was.
    Step WriteAgain() {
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
        if (finding->kind == BuildFinding::Kind::Refused) {
            err_ << "tervolt-cli: " << job_.watch->RefusedText(*finding) << "\n" << std::flush;
            return Step::Go;
        }
        const bool same = finding->kind == BuildFinding::Kind::Same;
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
    monitor::LogFile log_;
    bool logFailed_ = false;
    bool vanished_ = false;
    bool afterPrefix_ = false;
    ConsoleInput input_;
};

}  // namespace

int RunBoardConsoles(BoardConsolesJob job, std::ostream& out, std::ostream& err, int in) {
    Consoles consoles(job, out, err, in);
    return consoles.Run();
}

}  // namespace tervolt::cli
