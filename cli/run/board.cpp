// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/board.h"
#include "cli/exit_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <variant>

#include "cli/display/exchange_trace.h"
#include "cli/display/run_display.h"
#include "cli/system/interrupt.h"
#include "cli/system/system.h"
#include "engine/hex_record.h"
#include "engine/run_error.h"

namespace tervolt::cli {

// Runs one board's download and turns its report into an exit status, a one-line reason and a
// verdict on trying again. RunBoard wraps the caller's observer in an EndWatch, takes the report
// from the finished run or from the RunAborted it threw, and has FailureReason word it by outcome.
// AsksForManualReset and WorthAnotherTry then judge the BoardRun that comes out. A job that could
// not be made skips the download, and its Refusal supplies both the box and the reason.
int ExitStatusOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Success:
            return kExitOk;
        case RunOutcome::SearchTimedOut:
            return kExitNotFound;
        case RunOutcome::FileRefused:
            return kExitUsage;
        case RunOutcome::SearchCancelled:
        case RunOutcome::Cancelled:
            return kExitCancelled;
        // OpenFailed, PortVanished, Failed and Error end here, and so would an outcome added to
        // the enum without a case of its own.
        default:
            return kExitFailed;
    }
}
namespace {

// The text the engine gives a file another program holds locked, as the
// window's error box shows it.
constexpr char kLockedFileError[] = "I/O error 32";

std::string SecondsText(RunReport::Clock::duration elapsed) {
    // Both divisions cut off rather than round: 12380 ms gives "12.3 s" and 950 ms gives "0.9 s".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

bool StartsWithName(const std::string& text, const std::string& name) {
    // The text must be longer than the name so that there is a character to compare with the
    // colon. The colon keeps "COM1" from matching "COM10: ...", and an empty name matches nothing.
    return !name.empty() && text.size() > name.size() && text.compare(0, name.size(), name) == 0 &&
           text[name.size()] == ':';
}

}  // namespace

std::string WriteFailureText(const WriteFailure& failure) {
    return ExchangePlace(failure.endCommand, failure.line, failure.word) + ": " +
           (failure.reply.empty() ? "no reply in time"
                                  : "refused by the bootloader, " + ReplyText(failure.reply));
}

std::string OneLine(const std::string& text) {
    std::string line = NormaliseLineBreaks(text);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    // Runs after the breaks became blanks, so a break next to a blank shrinks too: "a\n\n b"
    // becomes "a b". A blank at either end is kept, as a single one.
    std::string squeezed;
    for (char c : line)
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' '))
            squeezed += c;
    return squeezed;
}

std::string FileErrorReason(const std::string& path, const std::string& what) {
    // Only the exact text counts as a lock; any other error goes through ErrorBoxText.
    if (what == kLockedFileError)
        return path + " is locked by another program";
    return path + ": " + ErrorBoxText(what);
}

std::string RefusedJobReason(const Refusal& refusal, const std::string& port, Speed speed) {
    if (!refusal.reason.empty())
        return refusal.reason;
    // A refusal with neither reason nor box still yields the port and speed, with nothing after
    // the colon.
    return port + " at " + speed.Text() + " Bd: " + OneLine(refusal.box.value_or(""));
}

std::optional<std::string> FailureReason(const RunReport& report, const DownloadJob& job) {
    const std::string& file = job.hexFile;
    switch (report.outcome) {
        case RunOutcome::FileRefused:
            return file + ": " + RefusalReason(report.check);
        case RunOutcome::OpenFailed:
            // The most specific source wins: the reason text, then the system's error number, then
            // the last box. An error number of 0 means there is none to explain.
            if (!report.openReason.empty())
                return report.openReason;
            if (report.openError != 0)
                return OpenFailureReason(report.openError, job.device);
            return job.device + ": " + OneLine(report.lastBox);
        case RunOutcome::SearchTimedOut:
            return job.device + ": the bootloader did not answer " + std::to_string(report.probes) +
                   (report.probes == 1 ? " probe in " : " probes in ") +
                   SecondsText(report.searchTime);
        case RunOutcome::PortVanished:
            return job.device + ": device went away";
        case RunOutcome::Failed: {
            // Without a recorded write failure, the last box is all that tells what went wrong.
            const std::string where = file + ": " +
                                      (report.writeFailure ? WriteFailureText(*report.writeFailure)
                                                           : OneLine(report.lastBox));
            // Whatever the line did after the data was in, a bootloader that
            // does not answer the end command is a timeout, not a pulled cable.
            const bool endFailed = report.writeFailure && report.writeFailure->endCommand;
            // The device leads here, and the place in the file is kept in brackets behind it.
            if (report.vanished && !endFailed)
                return job.device + ": device went away (" + where + ")";
            return where;
        }
        case RunOutcome::Error:
            return FileErrorReason(file, report.error);
        default:
            return std::nullopt;
    }
}

std::string LedByPort(const std::string& port, const std::string& device,
                      const std::string& reason) {
    // Both names are tried because FailureReason starts some lines with the device and others with
    // the HEX file. For port COM3, "app.hex: ..." becomes "COM3: app.hex: ...". The device is
    // empty when no job was made, and then it matches nothing.
    if (StartsWithName(reason, port) || StartsWithName(reason, device))
        return reason;
    return port + ": " + reason;
}

namespace {

// The front end's observer, told everything, and a note of whether the
// bootloader acknowledged the end command, which the report does not keep.
class EndWatch : public RunObserver {
public:
    explicit EndWatch(RunObserver& observer) : observer_(observer) {}

    void PortOpened() override { observer_.PortOpened(); }
    void Exchanged(const Exchange& exchange) override {
        // The first byte sent tells which command it was; the empty test must come before front().
        // Once set, the flag stays set, so a later exchange cannot take the acknowledgement back.
        if (exchange.accepted && !exchange.sent.empty() && exchange.sent.front() == kEndCommand)
            acknowledged_ = true;
        observer_.Exchanged(exchange);
    }
    void RecordWritten(std::size_t packetBytes) override { observer_.RecordWritten(packetBytes); }

    bool Acknowledged() const { return acknowledged_; }

private:
    RunObserver& observer_;
    bool acknowledged_ = false;
};

}  // namespace

bool AsksForManualReset(const Resolution& resolution, const BoardRun& run) {
    // The resolution is tested first because the last operand dereferences it.
    return resolution && run.report.outcome == RunOutcome::Success &&
           resolution->reset.after.mode == ResetSequence::Mode::Manual;
}

bool WorthAnotherTry(const BoardRun& run) {
    // These outrank the outcome: a Failed run whose end command was acknowledged is still not
    // repeated.
    if (run.endAcknowledged || run.report.vanished)
        return false;
    const RunOutcome outcome = run.report.outcome;
    return outcome == RunOutcome::Failed || outcome == RunOutcome::SearchTimedOut ||
           outcome == RunOutcome::OpenFailed;
}

BoardRun RunBoard(const Resolution& resolution, const BoardNames& names, Operator& op,
                  RunObserver& observer, std::unique_ptr<SerialPort>* kept) {
    BoardBegun();
    if (!resolution) {
        const Refusal& refusal = resolution.error();
        // A name that leads nowhere says what is there instead.
        return {RefuseRun(refusal.box.value_or(""), op),
                RefusedJobReason(refusal, names.port, names.speed)};
    }
    const DownloadJob* job = &*resolution;
    // Moving the port out leaves the caller's entry null until TakePort fills it below. If an
    // exception other than RunAborted passes through, the entry stays null.
    Download download(kept && *kept ? std::move(*kept) : nullptr);
    // The resolution is const and may serve several tries, so the flag is set on a copy.
    DownloadJob keeping = *job;
    keeping.keepPortOpen = kept != nullptr;
    BoardRun run;
    EndWatch watch(observer);
    try {
        run.report = download.Run(keeping, op, &watch);
    } catch (const RunAborted& e) {
        run.report = e.Report();
    }
    // Done after a normal and an aborted run alike, so the entry reflects this run and not the one
    // before.
    if (kept)
        *kept = download.TakePort();
    run.reason = FailureReason(run.report, *job);
    run.endAcknowledged = watch.Acknowledged();
    return run;
}

}  // namespace tervolt::cli
