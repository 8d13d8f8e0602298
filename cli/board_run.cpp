// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/board_run.h"

#include <cstdio>
#include <span>
#include <variant>

#include "cli/console.h"
#include "cli/console_display.h"
#include "engine/hex_record.h"
#include "engine/run_error.h"

namespace tervolt::cli {
namespace {

// The text the engine gives a file another program holds locked, as the
// window's error box shows it.
constexpr char kLockedFileError[] = "I/O error 32";

// Tenths are cut off, not rounded: 2390 ms gives 2390 / 1000 = 2 and 390 / 100 = 3, so "2.3 s".
std::string SecondsText(RunWitness::Clock::duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// The colon must follow the name directly, so "COM1" does not match a reason that begins "COM12:".
// Requiring text longer than the name keeps the index of that colon in range, and an empty name
// matches nothing.
bool StartsWithName(const std::string& text, const std::string& name) {
    return !name.empty() && text.size() > name.size() && text.compare(0, name.size(), name) == 0 &&
           text[name.size()] == ':';
}

}  // namespace

std::string BytesText(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Room for a blank, two hex digits and the terminating null; the blank is left out before the
    // first byte.
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", b);
        text += pair;
    }
    return text;
}

std::string ExchangeWhere(const Operator::Exchange& exchange) {
    // The caller must pass a non-empty packet, since front() is read at once;
    // RunWitness::Exchanged returns early on an empty one. The size test keeps bytes 1 and 2
    // readable below.
    if (exchange.sent.front() != kWriteCommand || exchange.sent.size() < 3)
        return "end command after line " + std::to_string(exchange.line);
    char word[16];
    // The word address travels high byte first: bytes 1F 40 give 0x1F << 8 | 0x40, shown as
    // 0x1F40.
    std::snprintf(word, sizeof word, "0x%04X", exchange.sent[1] << 8 | exchange.sent[2]);
    return "line " + std::to_string(exchange.line) + ", word " + word;
}

std::string OneLine(const std::string& text) {
    std::string line = NormaliseLineBreaks(text);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::string squeezed;
    // A blank is dropped only when the last character kept is also a blank, so "a", two breaks and
    // "b" become "a b". A single blank at either end stays.
    for (char c : line)
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' '))
            squeezed += c;
    return squeezed;
}

std::string ReplyText(std::span<const std::uint8_t> reply) {
    return reply.empty() ? "no reply" : "reply " + BytesText(reply);
}

void RunWitness::Exchanged(const Operator::Exchange& exchange) {
    if (exchange.sent.empty())
        return;
    // Probes are counted whether answered or not and never become the exchange failure, since
    // silence is normal while searching.
    if (exchange.sent.front() == kProbeCommand) {
        // The search began with the text that announced it, a read
        // timeout before its first probe is heard back.
        if (probes_++ == 0)
            searchStart_ = lastInfo_;
        return;
    }
    // An accepted exchange does not clear an earlier failure; each later failure overwrites it, so
    // the last one is reported.
    if (exchange.accepted)
        return;
    endCommandFailed_ = exchange.sent.front() != kWriteCommand;
    exchangeFailure_ =
        ExchangeWhere(exchange) + ": " +
        (exchange.reply.empty() ? "no reply in time"
                                : "refused by the bootloader, " + ReplyText(exchange.reply));
}

RunWitness::Clock::duration RunWitness::SearchTime() const {
    // Without a probe the start time was never set, so zero is returned. Otherwise the time runs
    // up to this call, not to the last probe, so it has to be asked for as soon as the run ends.
    return probes_ ? Clock::now() - searchStart_ : Clock::duration::zero();
}

std::string RefusalReason(const FileCheck& check) {
    if (check.verdict == FileCheck::Verdict::NoFile)
        return "not a regular file";
    if (check.line == 0)
        return check.problem;
    return "line " + std::to_string(check.line) + ": " + check.problem;
}

std::string FileErrorReason(const std::string& path, const std::string& what) {
    // The whole text has to match; any other error keeps its own wording behind the path.
    if (what == kLockedFileError)
        return path + " is locked by another program";
    return path + ": " + ErrorBoxText(what);
}

std::string RefusedJobReason(const ResolveError& refusal, const std::string& port,
                             const std::string& speed) {
    if (!refusal.reason.empty())
        return refusal.reason;
    return port + " at " + speed + " Bd: " + OneLine(refusal.box);
}

std::optional<std::string> FailureReason(RunOutcome outcome, const DownloadJob& job,
                                         const Download& download, const RunWitness& witness) {
    const std::string file = job.hexFile.string();
    switch (outcome) {
        case RunOutcome::FileRefused:
            return file + ": " + RefusalReason(download.LastCheck());
        case RunOutcome::OpenFailed:
            // An error number of 0 means there is no system error to explain, so the last box
            // gives the reason instead.
            if (download.Port().LastError() != 0)
                return OpenFailureReason(download.Port().LastError(), job.device);
            return job.device + ": " + witness.LastBox();
        case RunOutcome::SearchTimedOut:
            return job.device + ": the bootloader did not answer " +
                   std::to_string(witness.Probes()) +
                   (witness.Probes() == 1 ? " probe in " : " probes in ") +
                   SecondsText(witness.SearchTime());
        case RunOutcome::PortVanished:
            return job.device + ": device went away";
        case RunOutcome::Failed: {
            // A failed exchange is preferred because it names the HEX line; the last box serves
            // when no exchange was refused or left unanswered.
            const std::string where =
                file + ": " + witness.ExchangeFailure().value_or(witness.LastBox());
            // Whatever the line did after the data was in, a bootloader that
            // does not answer the end command is a timeout, not a pulled cable.
            if (download.Port().Vanished() && !witness.EndCommandFailed())
                return job.device + ": device went away (" + where + ")";
            return where;
        }
        // Outcomes without a case give no line. RunOutcome::Error needs none here, as RunBoard has
        // already told its reason.
        default:
            return std::nullopt;
    }
}

std::string LedByPort(const std::string& port, const std::string& device,
                      const std::string& reason) {
    if (StartsWithName(reason, port) || StartsWithName(reason, device))
        return reason;
    return port + ": " + reason;
}

RunOutcome RunBoard(const Resolution& resolution, const BoardNames& names, Operator& op,
                    const RunWitness& witness,
                    const std::function<void(const std::string&)>& line) {
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job) {
        const ResolveError& refusal = std::get<ResolveError>(resolution);
        const RunOutcome outcome = RefuseRun(refusal.box, op);
        // A name that leads nowhere says what is there instead.
        line(RefusedJobReason(refusal, names.port, names.speed));
        return outcome;
    }
    // Declared outside the try block because FailureReason reads its file check and port state
    // after the run.
    Download download;
    RunOutcome outcome = RunOutcome::None;
    try {
        // The operator has to feed the witness during this call, or the reason below would lack
        // its box, exchange and probe count.
        outcome = download.Run(*job, op);
    } catch (const RunError& e) {
        line(FileErrorReason(job->hexFile.string(), e.what()));
        return RunOutcome::Error;
    }
    if (const auto reason = FailureReason(outcome, *job, download, witness))
        line(*reason);
    return outcome;
}

}  // namespace tervolt::cli
