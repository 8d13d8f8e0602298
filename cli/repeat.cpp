// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/repeat.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "cli/board_run.h"
#include "cli/board_status.h"
#include "cli/console_display.h"
#include "cli/options.h"

namespace tervolt::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The console display, with the texts it was given kept for the summary.
class RememberingOperator : public Operator {
public:
    // Holds a reference, so the display must outlive this object.
    explicit RememberingOperator(ConsoleDisplay& display) : display_(display) {}

    void MessageBox(const std::string& text) override {
        // Only the latest text is kept; an earlier one is overwritten.
        lastBox_ = text;
        display_.MessageBox(text);
    }
    void Info(const std::string& text) override {
        lastInfo_ = text;
        display_.Info(text);
    }
    void Progress(int percent) override { display_.Progress(percent); }
    void Beep() override { display_.Beep(); }
    void Pump() override { display_.Pump(); }
    void Wait(std::chrono::milliseconds duration) override { display_.Wait(duration); }
    bool CancelRequested() const override { return display_.CancelRequested(); }
    void ForgetCancel() override { display_.ForgetCancel(); }
    bool EepromOn() override { return display_.EepromOn(); }
    void RecordWritten(std::size_t packetBytes) override { display_.RecordWritten(packetBytes); }

    const std::string& LastInfo() const { return lastInfo_; }
    const std::string& LastBox() const { return lastBox_; }

private:
    ConsoleDisplay& display_;
    std::string lastInfo_, lastBox_;
};

// Writes one board from start to end and returns its row for the summary. The display and the
// remembered texts are made anew here, so nothing carries over from the board before.
BoardReport WriteNextBoard(const RepeatSetup& setup, std::size_t number, std::ostream& out,
                           bool terminal) {
    const auto start = Clock::now();
    ConsoleDisplay display(out, terminal, setup.eeprom, setup.interrupted);
    RememberingOperator op(display);
    const auto line = [&](const std::string& text) { display.Line(text); };
    const RunOutcome outcome =
        RunBoard(setup.resolve(), op, line,
                 [&](const Download& download, const DownloadJob& job, RunOutcome end) {
                     for (const auto& why : WhyItEnded(download, job, end)) line(why);
                 });
    // The display is finished before its records and the last texts go into the report.
    display.Finish();
    // The number tells apart boards written through the same port: the third on /dev/ttyUSB0 is
    // "/dev/ttyUSB0 #3".
    return {setup.port + " #" + std::to_string(number), outcome,
            ResultText(outcome, op.LastInfo(), op.LastBox()), display.Records(),
            std::chrono::duration<double>(Clock::now() - start).count()};
}

enum class Answer { Next, End };

// A line from `fd`, watched so that Ctrl-C ends the wait too (a blocked
// read would only be restarted).
Answer ReadAnswer(int fd, const std::function<bool()>& interrupted) {
    std::string line;
    for (;;) {
        // Looked at on every turn; the 100 ms limit on poll() bounds how long a cancel can go
        // unnoticed while no key comes.
        if (interrupted && interrupted())
            return Answer::End;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Answer::End;
        if (ready == 0)
            continue;
        char c = 0;
        // One byte at a time, so that input after the newline stays in the descriptor for the next
        // prompt.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of input ends the series, even after part of a line; otherwise a closed input would
        // start board after board with nobody there.
        if (n <= 0)
            return Answer::End;
        if (c == '\n')
            break;
        line += c;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Only the end of the line was trimmed: "q \r" ends the series, while " q" and an empty line
    // go on to the next board.
    return line == "q" || line == "Q" ? Answer::End : Answer::Next;
}

std::string Count(std::size_t good, std::size_t failed) {
    return "Good: " + std::to_string(good) + "  Failed: " + std::to_string(failed);
}

}  // namespace

int RunRepeat(const RepeatSetup& setup, std::ostream& out, bool terminal) {
    std::vector<BoardReport> reports;
    std::size_t good = 0;
    for (;;) {
        // The first board is written without a prompt. Numbers start at 1, as the size is taken
        // before the new report is added.
        reports.push_back(WriteNextBoard(setup, reports.size() + 1, out, terminal));
        // The comparison adds 1 for a success and 0 otherwise, so whatever is not a success, a
        // cancel included, counts as failed: two successes in three reports print "Good: 2
        // Failed: 1".
        good += reports.back().outcome == RunOutcome::Success;
        out << Count(good, reports.size() - good) << '\n';
        // A cancel during the write skips the prompt but still reaches the summary.
        if (setup.interrupted && setup.interrupted())
            break;
        // The prompt has no newline, so it is flushed to be seen before the wait.
        out << kNextBoardPrompt << ' ' << std::flush;
        if (ReadAnswer(setup.in, setup.interrupted) == Answer::End)
            break;
    }
    out << '\n' << SummaryTable(reports) << std::flush;
    // Ctrl-C ends the series as a cancel, even at the prompt.
    if (setup.interrupted && setup.interrupted())
        return kExitCancelled;
    return BatchExitStatus(reports);
}

}  // namespace tervolt::cli
