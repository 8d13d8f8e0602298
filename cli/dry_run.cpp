// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/dry_run.h"

#include <cstdio>
#include <optional>
#include <string>

#include "base/hex_digit.h"
#include "cli/console.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"

namespace tervolt::cli {
namespace {

// The bootloader's receive buffer holds this many data bytes.
constexpr unsigned kBufferDataBytes = 36;

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// What is wrong with a record line that the download does not refuse: the
// characters, and the line's length against its byte count. `length` is
// the whole line's, of which only the head is kept.
std::optional<std::string> RecordProblem(std::string_view line, std::uint64_t length) {
    if (length < 11)
        return "too short to be a record";
    for (std::size_t i = 1; i < line.size(); ++i)
        if (!IsHexDigit(line[i]))
            return "character " + std::to_string(i + 1) + " is not a hex digit";
    const unsigned count = HexPair(line, 2);
    const std::uint64_t expected = 11 + 2 * std::uint64_t{count};
    if (length != expected)
        return "holds " + std::to_string((length - 11) / 2) + " data bytes, its count says " +
               std::to_string(count);
    return std::nullopt;
}

// Warnings are printed after the summary, yet a file may have one on every
// line: they wait in a temporary file rather than in memory, so a dry run of
// any file stays within a fixed amount of memory.
class WarningSpool {
public:
    WarningSpool() : file_(OpenSpoolFile()) {}
    WarningSpool(const WarningSpool&) = delete;
    WarningSpool& operator=(const WarningSpool&) = delete;
    ~WarningSpool() {
        if (file_)
            std::fclose(file_);
    }
    void Add(const std::string& text) {
        ++count_;
        if (file_)
            std::fprintf(file_, "%s\n", text.c_str());
        else
            memory_ += text + "\n";  // no temporary file to be had
    }
    void CopyTo(std::ostream& out) {
        if (!file_) {
            out << memory_;
            return;
        }
        std::rewind(file_);
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.write(buffer, static_cast<std::streamsize>(n));
    }
    std::size_t Count() const { return count_; }

private:
    std::FILE* file_;
    std::string memory_;
    std::size_t count_ = 0;
};

}  // namespace

DryRunResult DryRun(const std::string& path, bool eepromOn, std::ostream& out) {
    DryRunResult result;
    WarningSpool warnings;
    auto warn = [&](std::size_t lineNumber, const std::string& what) {
        warnings.Add("tervolt-cli: warning: line " + std::to_string(lineNumber) + ": " + what);
    };

    out << "Dry run of " << path << ", EEPROM writing " << (eepromOn ? "on" : "off")
        << "; no port is opened.\n";

    HexFile file(path);
    FileRule rule;
    std::string line;
    std::size_t lineNumber = 0;
    std::size_t stopLine = 0;  // the line the download would refuse the file at
    // The first refusal is where the download stops; later ones are warnings.
    auto refuse = [&](std::size_t at, const LineDecision& decision, const std::string& where) {
        warn(at, decision.problem);
        if (stopLine != 0)
            return;
        stopLine = at;
        result.ok = false;
        out << where << decision.problem
            << ": the download refuses the file here (\"Hex file error !\")\n";
    };
    // Read to the end of the text, as the file check does: what follows the
    // end record, and whether it comes at all, decides too.
    while (file.Next(line)) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const LineDecision decision = rule.Decide(line, eepromOn, lineNumber);
        if (decision.action == LineAction::Refuse) {
            refuse(lineNumber, decision, where);
            continue;
        }
        if (decision.action == LineAction::AfterEnd)
            continue;
        if (const auto problem = RecordProblem(line, file.LastLength()))
            warn(lineNumber, *problem);
        if (decision.action == LineAction::End) {
            if (stopLine == 0)
                out << where << "end-of-file record: writing ends\n";
            continue;
        }
        if (stopLine != 0)
            continue;  // not reached by a download; only checked
        if (decision.action == LineAction::PassOver) {
            ++result.passedOver;
            out << where << "passed over: record type " << line.substr(7, 2) << "\n";
            continue;
        }
        const std::uint32_t word = WordAddress(line);
        const unsigned count = HexPair(line, 2);
        const std::string span = "word " + Hex(word, 4) + ", " + std::to_string(count) + " bytes";
        switch (decision.action) {
            case LineAction::Send:
                ++result.recordsSent;
                result.bytesSent += count;
                out << where << "sent: " << span << "\n";
                if (count > kBufferDataBytes)
                    warn(lineNumber, std::to_string(count) + " data bytes, more than the " +
                                         std::to_string(kBufferDataBytes) +
                                         " a bootloader usually takes in one packet");
                break;
            case LineAction::SkipConfig:
                ++result.skippedConfig;
                out << where << "skipped: " << span << ", configuration region\n";
                break;
            default:
                ++result.skippedEeprom;
                out << where << "skipped: " << span
                    << ", EEPROM data while EEPROM writing is off\n";
                break;
        }
    }
    // The whole file's faults are told at its last line.
    if (const auto refusal = rule.Ended(lineNumber)) {
        if (lineNumber != 0) {
            refuse(lineNumber, *refusal, "line " + std::to_string(lineNumber) + ": ");
        } else {
            result.ok = false;
            out << refusal->problem << ": the download refuses it (\"Hex file error !\")\n";
        }
    }

    out << "Summary: " << lineNumber << " line" << (lineNumber == 1 ? "" : "s") << " read; "
        << result.recordsSent << " record" << (result.recordsSent == 1 ? "" : "s") << " sent ("
        << result.bytesSent << " data bytes), " << result.skippedConfig
        << " skipped in the configuration region, " << result.skippedEeprom
        << " skipped as EEPROM data, " << result.passedOver << " passed over; ";
    if (result.ok)
        out << "then the end command: a download would end with \"All OK !\".\n";
    else if (stopLine != 0)
        out << "a download would refuse the file at line " << stopLine
            << " before the port is opened.\n";
    else
        out << "a download would refuse the file before the port is opened.\n";
    warnings.CopyTo(out);
    result.warnings = warnings.Count();
    out.flush();
    return result;
}

}  // namespace tervolt::cli
