// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/tries.h"

#include "engine/sha256.h"
#include "settings/settings_file.h"

namespace tervolt::cli {
namespace {

// The adapter's identity, looked up once for all of a board's tries.
struct TriedBoard {
    // Empty when the resolution failed, and also when no record is kept.
    std::string device;
    SerialPortInfo adapter;
};

TriedBoard TriedBoardOf(const Resolution& resolution) {
    return {resolution ? resolution->device : std::string(), FoundAdapter(resolution)};
}

BoardRecord RecordOf(const TryRules& rules, const std::string& label, const TriedBoard& board,
                     int attempt, const TryResult& result,
                     std::chrono::system_clock::time_point started, const std::string& sha256) {
    BoardRecord line;
    line.started = started;
    // The end is taken here, so this must be called as soon as the try returns, before any other
    // work.
    line.ended = std::chrono::system_clock::now();
    line.slot = label;
    line.device = board.device;
    line.serial = board.adapter.serial;
    line.usb = UsbIds(board.adapter);
    line.file = NamePart(rules.file);
    line.sha256 = sha256;
    line.speed = rules.speed.Text();
    line.eeprom = rules.eeprom;
    line.attempt = attempt;
    line.records = result.run.report.records;
    line.bytes = result.run.report.dataBytes;
    // The time and the result text come from the front end's report, the counts and the outcome
    // from the run itself.
    line.seconds = result.report.seconds;
    line.result = result.report.result;
    // Judged by this try's outcome alone, whatever earlier tries gave.
    line.status = ExitStatusOf(result.run.report.outcome);
    line.reason = result.run.reason.value_or("");
    return line;
}

}  // namespace

std::string TryAgainText(int attempt) {
    return "try " + std::to_string(attempt) + ": written again from the reset";
}

SerialPortInfo FoundAdapter(const Resolution& resolution) {
    if (!resolution)
        return {};
    const auto ports = DiscoverPortsFor(resolution->device);
    const SerialPortInfo* port = FindPort(resolution->device, ports);
    // A device that discovery does not list gives an empty info, whose UsbIds is then empty too.
    return port ? *port : SerialPortInfo{};
}

std::string UsbIds(const SerialPortInfo& info) {
    // The vendor id alone decides, so that a port without one does not come out as a bare colon.
    return info.vendorId.empty() ? std::string() : info.vendorId + ":" + info.productId;
}

TryResult RunTries(const TryRules& rules, const std::string& label, const Resolution& resolution,
                   const std::function<TryResult(int attempt)>& tryOnce,
                   const std::function<bool()>& interrupted) {
    // Discovery only for a record that names the adapter.
    const TriedBoard board = rules.record ? TriedBoardOf(resolution) : TriedBoard{};
    // With retries at 2 the attempts run 1, 2, 3: after the third, 3 <= 2 fails and the loop
    // returns.
    for (int attempt = 1;; ++attempt) {
        const auto started = std::chrono::system_clock::now();
        // The file as this try reads it: Ctrl-T f writes a rebuilt one.
        const std::string sha256 = rules.record ? FileSha256(rules.file) : std::string();
        TryResult result = tryOnce(attempt);
        if (rules.record) {
            // Recorded before deciding on another try, so that failed tries leave their lines as
            // well.
            const auto why = rules.record->Append(
                RecordOf(rules, label, board, attempt, result, started, sha256));
            // A lost line only warns: it neither stops the board nor changes the result returned.
            if (why && rules.err)
                *rules.err << "tervolt-cli: warning: --log " << rules.record->Path()
                           << ": the record of " << label << " (try " << attempt
                           << ") was not written: " << why->reason << "\n"
                           << std::flush;
        }
        // The cast is sound because attempt starts at 1. The interrupt is asked last, and only
        // when another try would otherwise follow.
        const bool again = static_cast<unsigned>(attempt) <= rules.retries &&
                           WorthAnotherTry(result.run) && !(interrupted && interrupted());
        // Only the last try reaches the caller; earlier ones remain in the record, if one is kept.
        if (!again)
            return result;
    }
}

}  // namespace tervolt::cli
