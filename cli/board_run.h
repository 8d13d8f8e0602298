// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One board's download and what a front end says about how it failed: a job
// that could not be made is refused like a port that would not open, an
// error that escapes the run is shown as its box, and what the run's own
// texts leave out (why the port would not open, why the file was refused,
// the HEX line and word of a refused write, that the device went away) is
// one line of the front end's own, the same for one board and for a batch.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/download.h"
#include "engine/file_check.h"
#include "engine/operator.h"
#include "settings/job_resolver.h"

namespace tervolt::cli {

// "E3 00 10": bytes as the trace shows them.
std::string BytesText(std::span<const std::uint8_t> bytes);
// "no reply", or "reply E7 E4".
std::string ReplyText(std::span<const std::uint8_t> reply);
// "line 12, word 0x0010" for a write packet, "end command after line 12"
// for the end.
std::string ExchangeWhere(const Operator::Exchange& exchange);

// A box text on one line: its line breaks and doubled blanks become one blank.
std::string OneLine(const std::string& text);

// What a run showed that the reason of its failure needs: the last box, the
// exchange that failed and where, the search's probes and how long it took.
// Fed by the operator that watches the run.
class RunWitness {
public:
    using Clock = std::chrono::steady_clock;

    void Info() { lastInfo_ = Clock::now(); }
    void Box(const std::string& text) { lastBox_ = OneLine(text); }
    void Exchanged(const Operator::Exchange& exchange);

    // The last message box's text, on one line.
    const std::string& LastBox() const { return lastBox_; }
    // "line 12, word 0x0010: refused by the bootloader, reply E5", or
    // "end command after line 12: no reply in time".
    const std::optional<std::string>& ExchangeFailure() const { return exchangeFailure_; }
    // The exchange that failed last was the end command.
    bool EndCommandFailed() const { return endCommandFailed_; }
    unsigned Probes() const { return probes_; }
    Clock::duration SearchTime() const;

private:
    std::string lastBox_;
    std::optional<std::string> exchangeFailure_;
    bool endCommandFailed_ = false;
    unsigned probes_ = 0;
    Clock::time_point searchStart_{};
    Clock::time_point lastInfo_ = Clock::now();
};

// What the file check found wrong, in a few words, with its line when there
// is one.
std::string RefusalReason(const FileCheck& check);

// An error that escaped the run while it read `path`: "app.hex: File not
// found.", and for a file another program holds locked, just that.
std::string FileErrorReason(const std::string& path, const std::string& what);

// Why a job could not be made for `port` at `speed`: the resolver's reason,
// or the box with the choices that led to it.
std::string RefusedJobReason(const ResolveError& refusal, const std::string& port,
                             const std::string& speed);

// The one line that says what went wrong and where, or nothing for a run
// that did not fail (or was cancelled).
std::optional<std::string> FailureReason(RunOutcome outcome, const DownloadJob& job,
                                         const Download& download, const RunWitness& witness);

// `reason` led by `port` unless it already names it (or the device), so a
// batch's lines say which board each is about and none says it twice.
std::string LedByPort(const std::string& port, const std::string& device,
                      const std::string& reason);

// The choices a board's reason names when its job could not be made.
struct BoardNames {
    std::string port;   // as the operator gave it
    std::string speed;  // Setup.Speed
};

// One board's run with `op`, which `witness` sees too. `line` gets the
// reason of a failure. RunOutcome::Error when a RunError escaped.
RunOutcome RunBoard(const Resolution& resolution, const BoardNames& names, Operator& op,
                    const RunWitness& witness, const std::function<void(const std::string&)>& line);

}  // namespace tervolt::cli
