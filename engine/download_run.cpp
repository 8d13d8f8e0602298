// SPDX-License-Identifier: GPL-2.0-or-later
// One download run, phase by phase: check the file, reset the target,
// search for the bootloader, count the file's lines, write its records,
// finish with the end command and a second reset.
//
// Each of the three passes over the file (check, count, write) keeps a
// digest of what it read; the end command goes out only when all three read
// the same file, so a file rebuilt during the download never ends in
// "All OK !".
//
// The run is single-threaded and hears the operator only when it pumps
// (through the reset pulse's waits, once after each wait of the first reset, once per
// search attempt, once per exchange). Handlers run there may ask to cancel,
// change the EEPROM box or close the port; the run reads the cancel state
// only at the points below, which is why some cancels still let a record or
// the end command go out. Once the bootloader has acknowledged the end
// command the chip is fully written, and no cancel changes that result.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/download.h"
#include "engine/exchange.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"
#include "engine/port_setup.h"
#include "engine/texts.h"
#include "serial/timeouts.h"

namespace tervolt::engine {
namespace {

// lineNumber * 100 div lineCount, as long as the file is the one that was
// counted. A file that grew between the passes, or was empty when counted,
// must neither pass 100 nor divide by zero.
int WritingProgress(std::uint64_t lineNumber, std::uint64_t lineCount) {
    if (lineNumber >= lineCount)
        return 100;
    return static_cast<int>(lineNumber * 100 / lineCount);
}

enum class SearchEnd { Found, Cancelled, TimedOut, Vanished };

// The operator and the observer of a run as the run itself sees them: every
// call is passed on, and what the report needs is kept on the way.
class RunRecorder : public Operator, public RunObserver {
public:
    RunRecorder(Operator& op, RunObserver* observer) : op_(op), observer_(observer) {}

    void ShowBox(const std::string& text) override {
        report.lastBox = text;
        op_.ShowBox(text);
    }
    void Info(const std::string& text) override {
        report.lastInfo = text;
        lastInfoAt_ = RunReport::Clock::now();
        op_.Info(text);
    }
    void Progress(int percent) override { op_.Progress(percent); }
    void Beep() override { op_.Beep(); }
    void Pump() override { op_.Pump(); }
    void Wait(std::chrono::milliseconds duration) override { op_.Wait(duration); }
    bool CancelRequested() const override { return op_.CancelRequested(); }
    void ForgetCancel() override { op_.ForgetCancel(); }
    bool EepromOn() override { return op_.EepromOn(); }

    void PortOpened() override {
        if (observer_)
            observer_->PortOpened();
    }
    void Exchanged(const Exchange& exchange) override {
        Note(exchange);
        if (observer_)
            observer_->Exchanged(exchange);
    }
    void RecordWritten(std::size_t packetBytes) override {
        ++report.records;
        report.dataBytes += packetBytes > kPacketOverhead ? packetBytes - kPacketOverhead : 0;
        if (observer_)
            observer_->RecordWritten(packetBytes);
    }

    // The search has ended: its time runs from the text that announced it,
    // a read timeout before the first probe is heard back.
    void SearchEnded() {
        if (report.probes > 0)
            report.searchTime = RunReport::Clock::now() - searchStart_;
    }

    RunReport report;

private:
    // Command, address (2), count, checksum: what a packet holds besides data.
    static constexpr std::size_t kPacketOverhead = 5;

    void Note(const Exchange& exchange) {
        if (exchange.sent.empty())
            return;
        if (exchange.sent.front() == kProbeCommand) {
            if (report.probes++ == 0)
                searchStart_ = lastInfoAt_;
            return;
        }
        if (exchange.accepted)
            return;
        WriteFailure failure;
        failure.endCommand = exchange.sent.front() != kWriteCommand || exchange.sent.size() < 3;
        failure.line = exchange.line;
        if (!failure.endCommand)
            failure.word = static_cast<std::uint16_t>(exchange.sent[1] << 8 | exchange.sent[2]);
        failure.reply.assign(exchange.reply.begin(), exchange.reply.end());
        report.writeFailure = std::move(failure);
    }

    Operator& op_;
    RunObserver* observer_;
    RunReport::Clock::time_point lastInfoAt_ = RunReport::Clock::now();
    RunReport::Clock::time_point searchStart_{};
};

// The modem lines of one reset pulse. Should the pulse stop half way (a
// wait that throws), each line it moves is put where the whole sequence
// leaves it: the target must not be left in reset.
class PulseLines {
public:
    PulseLines(serial::SerialPort& port, const std::vector<ResetStep>& steps) : port_(port) {
        for (const auto& step : steps)
            if (step.kind == ResetStep::Kind::Line)
                final_[Index(step.line)] = step.on;
    }
    PulseLines(const PulseLines&) = delete;
    PulseLines& operator=(const PulseLines&) = delete;
    ~PulseLines() {
        if (completed_)
            return;
        for (ResetLine line : {ResetLine::Rts, ResetLine::Dtr})
            if (final_[Index(line)] && now_[Index(line)] != final_[Index(line)])
                Set(line, *final_[Index(line)]);
    }

    void Set(ResetLine line, bool on) {
        now_[Index(line)] = on;
        if (line == ResetLine::Dtr)
            port_.SetDtr(on);
        else
            port_.SetRts(on);
    }
    void Completed() { completed_ = true; }

private:
    static std::size_t Index(ResetLine line) { return line == ResetLine::Dtr ? 0 : 1; }

    serial::SerialPort& port_;
    std::optional<bool> now_[2];    // DTR, RTS as the pulse set them so far
    std::optional<bool> final_[2];  // as the whole sequence leaves them
    bool completed_ = false;
};

// However fast the line fails or floods, the search probes no more often
// than this: the probe's own read limit.
constexpr std::chrono::milliseconds kProbeInterval{100};

// One run on an opened port. Gives back on every path what the run took:
// DTR (when the run raised it and did not end in a cancelled search, or in
// a second reset that leaves it on in a port kept open), the HEX file, the
// port.
class RunOnPort {
public:
    RunOnPort(serial::SerialPort& port, RunRecorder& op, const DownloadJob& job,
              const PassDigest& checked)
        : port_(port), op_(op), job_(job), checked_(checked) {}
    RunOnPort(const RunOnPort&) = delete;
    RunOnPort& operator=(const RunOnPort&) = delete;
    ~RunOnPort() {
        if (dtrOffAtEnd_)
            port_.SetDtr(false);
        file_.reset();
        if (!keepOpen_)
            port_.Close();
    }

    RunOutcome OnOpenPort() {
        op_.PortOpened();
        ResetTarget();
        const SearchEnd search = SearchForBootloader();
        if (search != SearchEnd::Found)
            return SearchEnded(search);
        op_.Info(kInfoWriting);
        const std::optional<std::uint64_t> lineCount = CountLines();
        if (!lineCount)
            return Finish(false);
        const bool written = WriteRecords(*lineCount);
        return Finish(written && EndAndReset());
    }

private:
    // The first reset; in its default DTR goes on and stays on for the
    // whole download. One pump more after each wait, before the line goes
    // back.
    void ResetTarget() {
        dtrOffAtEnd_ = true;
        const ResetSequence& before = job_.reset.before;
        if (before.mode == ResetSequence::Mode::None)
            return;
        if (before.mode == ResetSequence::Mode::Manual) {
            op_.Info(kInfoPressReset);
            return;
        }
        op_.Info(kInfoReset);
        ResetPulse(before, true);
    }

    // The steps of `sequence` on the port, each wait through the operator's
    // Wait.
    void ResetPulse(const ResetSequence& sequence, bool pumpAfterWait) {
        PulseLines lines(port_, sequence.steps);
        for (const auto& step : sequence.steps) {
            if (step.kind == ResetStep::Kind::Line) {
                lines.Set(step.line, step.on);
                continue;
            }
            op_.Wait(step.wait);
            if (pumpAfterWait)
                op_.Pump();
        }
        lines.Completed();
    }

    // The search under the probe's read limits; only the read fields switch,
    // the write limits stay as the open set them.
    SearchEnd SearchForBootloader() {
        serial::CommTimeouts timeouts = serial::kExchangeTimeouts;
        port_.GetTimeouts(timeouts);
        port_.SetTimeouts(serial::WithReadFields(timeouts, serial::kProbeReadTimeouts));
        op_.Info(kInfoSearching);
        op_.ForgetCancel();  // a cancel given during the reset is forgotten
        const SearchEnd end = Probe();
        op_.SearchEnded();
        port_.SetTimeouts(WithReadFields(timeouts, serial::kExchangeTimeouts));
        return end;
    }

    // Probes until the bootloader answers, the operator cancels or the
    // search bound runs out.
    SearchEnd Probe() {
        const SearchBound& bound = job_.search;
        const auto start = std::chrono::steady_clock::now();
        unsigned attempts = 0;
        bool found = false;
        while (!found && !op_.CancelRequested()) {
            if (bound.attempts && attempts >= *bound.attempts)
                return SearchEnd::TimedOut;
            const auto attemptStart = std::chrono::steady_clock::now();
            if (bound.time && attemptStart - start >= *bound.time)
                return SearchEnd::TimedOut;
            op_.Pump();
            port_.Purge();
            const std::uint8_t probe = kProbeCommand;
            port_.Write(&probe, 1);
            std::uint8_t reply = 0;
            const std::size_t got = port_.Read(&reply, 1);
            found = got == 1 && reply == kProbeReply;
            op_.Exchanged({std::span(&probe, 1), std::span(&reply, got), 0, found});
            ++attempts;
            if (found)
                break;
            // Nothing will ever answer on a line that has gone away.
            if (port_.Vanished())
                return SearchEnd::Vanished;
            std::this_thread::sleep_until(attemptStart + kProbeInterval);
        }
        // A cancel wins over an answer that came in the same attempt.
        return op_.CancelRequested() ? SearchEnd::Cancelled : SearchEnd::Found;
    }

    RunOutcome SearchEnded(SearchEnd end) {
        if (end == SearchEnd::Cancelled) {
            op_.Info(kInfoSearchCancelled);
            dtrOffAtEnd_ = false;  // the port closes with DTR still on
            return RunOutcome::SearchCancelled;
        }
        op_.Info(kInfoTimeout);
        op_.ShowBox(kSearchTimeoutBox);
        return end == SearchEnd::Vanished ? RunOutcome::PortVanished : RunOutcome::SearchTimedOut;
    }

    // Whether a pass read what the check read; tells the operator if not.
    bool SameAsChecked(const PassDigest& read) {
        if (read == checked_)
            return true;
        op_.ShowBox(kChangedBox);
        return false;
    }

    // The counting pass over the file; nothing when it is no longer the
    // file that was checked.
    std::optional<std::uint64_t> CountLines() {
        file_.emplace(job_.hexFile);
        const PassDigest read = file_->ReadRest();
        file_.reset();
        if (!SameAsChecked(read))
            return std::nullopt;
        return read.lines;
    }

    // The second pass: every line read, its progress shown, then handled.
    // False when a line or an exchange failed, or a cancel was seen at the
    // start of a line.
    bool WriteRecords(std::uint64_t lineCount) {
        file_.emplace(job_.hexFile);
        HexFile& file = *file_;
        std::uint64_t& lineNumber = lineNumber_;
        bool ok = true;
        bool endSeen = false;
        std::string refusedBox;
        while (ok && !file.AtEnd() && !endSeen) {
            // A cancel is noticed here, yet the line below is still handled.
            if (op_.CancelRequested())
                ok = false;
            file.Next(line_);
            ++lineNumber;
            op_.Progress(WritingProgress(lineNumber, lineCount));
            // The EEPROM box as it is now, before the exchange's pump: a
            // change made there applies from the next record on.
            const LineDecision decision =
                DecideLine(line_, op_.EepromOn(), lineNumber, job_.limits);
            switch (decision.action) {
                case LineAction::Refuse:
                    ok = false;
                    refusedBox = decision.refusal.box.value_or("");
                    break;
                case LineAction::Send:
                    if (!WriteRecord(port_, op_, BuildWritePacket(line_), lineNumber, &op_))
                        ok = false;
                    break;
                case LineAction::SkipConfig:  // counts as written: no pump, no traffic
                case LineAction::SkipEeprom:
                    break;
                case LineAction::End:
                    endSeen = true;
                    break;
                case LineAction::PassOver:
                case LineAction::AfterEnd:  // never met: the loop ends at the end record
                    break;
            }
        }
        // The rest of the file is read too: a file cut short or grown since
        // the check must not get the end command.
        if (refusedBox.empty())
            return ok && SameAsChecked(file.ReadRest());
        // The check passed every line, so a line refused now is one the
        // file changed under (cut in the middle of a line, say): told as the
        // change it is, not as a fault of a file that was fine.
        if (SameAsChecked(file.ReadRest()))
            op_.ShowBox(refusedBox);
        return false;
    }

    // The end command with the last line read; once accepted, the success
    // and the second reset pulse, with DTR off, given in full whatever the
    // operator asks meanwhile.
    bool EndAndReset() {
        if (!SendEnd(port_, op_, lineNumber_, &op_))
            return false;
        endAcknowledged_ = true;
        op_.Progress(100);
        op_.Beep();
        op_.Info(kInfoAllOk);
        ResetAfterEnd();
        return true;
    }

    // The second reset; in its default DTR goes off first. One by hand is
    // not asked for here: "All OK !" must stay the last Info, and a front
    // end that can say more asks after the run.
    void ResetAfterEnd() {
        const ResetSequence& after = job_.reset.after;
        if (after.mode != ResetSequence::Mode::Steps)
            return;
        ResetPulse(after, false);
        // A port kept for a console stays as this reset leaves it: a board
        // whose reset hangs on an inverted DTR runs only while DTR is on. A
        // port about to close gets DTR off, as always.
        if (job_.keepPortOpen)
            dtrOffAtEnd_ = !LevelsAfter(after).dtr.value_or(false);
    }

    // An acknowledged end command is final: a cancel heard since (or while
    // the last line or the end command was still under way) is forgotten,
    // as "Cancel of writing !" would deny a chip that is fully written.
    // Before that, a cancel seen by now wins over both success and failure.
    RunOutcome Finish(bool ok) {
        if (endAcknowledged_) {
            op_.ForgetCancel();
            keepOpen_ = job_.keepPortOpen;
            return RunOutcome::Success;
        }
        if (op_.CancelRequested()) {
            op_.Info(kInfoWritingCancelled);
            return RunOutcome::Cancelled;
        }
        if (!ok) {
            op_.Info(kInfoWrongWriting);
            op_.ShowBox(kWritingErrorBox);
            return RunOutcome::Failed;
        }
        return RunOutcome::Success;
    }

    serial::SerialPort& port_;
    RunRecorder& op_;
    const DownloadJob& job_;
    const PassDigest& checked_;
    // Off for a run that never reset the target, after a cancelled search,
    // which closes the port with DTR still on, and after a second reset
    // that leaves DTR on in a port kept open.
    bool dtrOffAtEnd_ = false;
    bool endAcknowledged_ = false;
    bool keepOpen_ = false;  // a success that the job asked to keep the port after
    std::optional<HexFile> file_;
    std::string line_;              // the last line read
    std::uint64_t lineNumber_ = 0;  // and its number, told with each exchange
};

// The file check, then the run on the opened port.
RunOutcome RunChecked(serial::SerialPort& port, const DownloadJob& job, RunRecorder& op) {
    op.Progress(0);
    const FileCheck& check = op.report.check = CheckHexFile(job.hexFile, job.limits);
    switch (check.verdict) {
        case FileCheck::Verdict::NoFile:
            op.ShowBox(NoFileBox(check.missing));
            return RunOutcome::FileRefused;
        case FileCheck::Verdict::Refused:
            op.ShowBox(check.refusal.box.value_or(""));
            op.Info(kInfoHexFileError);
            return RunOutcome::FileRefused;
        case FileCheck::Verdict::Ok:
            break;
    }
    RunOnPort run(port, op, job, check.digest);
    const bool opened = job.keepPortOpen && port.IsOpen() ? ConfigureCom(port, op, job.baud)
                                                          : OpenCom(port, op, job.device, job.baud);
    if (!opened) {
        op.report.openError = port.LastError();
        op.report.openReason = port.LastReason();
        return RunOutcome::OpenFailed;
    }
    return run.OnOpenPort();
}

// What the port says once the run is over, and the time it took.
void Conclude(const serial::SerialPort& port, RunReport& report,
              RunReport::Clock::time_point start) {
    report.vanished = port.Vanished();
    report.took = RunReport::Clock::now() - start;
}

}  // namespace

Download::Download(std::unique_ptr<serial::SerialPort> port)
    : port_(port ? std::move(port) : serial::MakeSystemSerialPort()) {}

Download::~Download() {
    ClosePort();
}

void Download::ClosePort() {
    port_->Close();
}

std::unique_ptr<serial::SerialPort> Download::TakePort() {
    if (!port_->IsOpen())
        return nullptr;
    std::unique_ptr<serial::SerialPort> taken = std::move(port_);
    port_ = serial::MakeSystemSerialPort();
    return taken;
}

RunReport Download::Run(const DownloadJob& job, Operator& op, RunObserver* observer) {
    const auto start = RunReport::Clock::now();
    RunRecorder recorder(op, observer);
    RunReport& report = recorder.report;
    try {
        report.outcome = RunChecked(*port_, job, recorder);
    } catch (const RunError& e) {
        report.outcome = RunOutcome::Error;
        report.error = e.what();
        Conclude(*port_, report, start);
        throw RunAborted(e.what(), std::move(report));
    }
    Conclude(*port_, report, start);
    return std::move(report);
}

RunReport RefuseRun(const std::string& box, Operator& op) {
    op.Progress(0);
    op.ShowBox(box);
    RunReport report;
    report.outcome = RunOutcome::OpenFailed;
    report.lastBox = box;
    return report;
}

}  // namespace tervolt::engine
