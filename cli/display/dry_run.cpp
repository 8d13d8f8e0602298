// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/display/dry_run.h"

#include <cstdio>
#include <optional>
#include <string>

#include "base/hex_digit.h"
#include "cli/display/memory_report.h"
#include "cli/system/system.h"
#include "engine/file_check.h"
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

// What is odd about a record line that the download takes without a word:
// a character in the record that is not a hex digit (read up to it), and
// blanks after the checksum, the only thing that may follow it. `length` is
// the whole line's, of which only the head is kept.
std::optional<std::string> RecordProblem(std::string_view line, std::uint64_t length) {
    const std::uint64_t recordLength = 11 + 2 * std::uint64_t{engine::HexPair(line, 2)};
    for (std::size_t i = 1; i < line.size() && i < recordLength; ++i)
        if (!base::IsHexDigit(line[i]))
            return "character " + std::to_string(i + 1) + " is not a hex digit";
    if (length > recordLength)
        return "blanks after its checksum";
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

// What a dry run says about one line, decided by the download's own rule.
struct DryLine {
    std::size_t number = 0;
    engine::LineDecision decision;
    // Faults the download passes without a word; nothing for a refused line
    // or one after the end record.
    std::optional<std::string> shapeProblem;
    std::string type;  // of a record passed over, its two characters
    std::uint32_t word = 0;
    unsigned count = 0;
};

DryLine ClassifyLine(engine::FileRule& rule, const std::string& line, std::uint64_t length,
                     bool eepromOn, std::size_t number) {
    DryLine dry;
    dry.number = number;
    dry.decision = rule.Decide(line, eepromOn, number);
    const engine::LineAction action = dry.decision.action;
    if (action == engine::LineAction::Refuse || action == engine::LineAction::AfterEnd)
        return dry;
    dry.shapeProblem = RecordProblem(line, length);
    if (action == engine::LineAction::End)
        return dry;
    if (action == engine::LineAction::PassOver) {
        dry.type = line.substr(7, 2);  // a type the rule knows: the line is long enough
        return dry;
    }
    dry.word = engine::WordAddress(line);
    dry.count = engine::HexPair(line, 2);
    return dry;
}

std::string Where(std::size_t lineNumber) {
    return "line " + std::to_string(lineNumber) + ": ";
}

const char* Plural(std::size_t n) {
    return n == 1 ? "" : "s";
}

// Tells what happens to each line as it comes, keeps the counts, and holds
// the warnings back until the summary.
class DryRunPrinter {
public:
    // `listing` off keeps the listing, the summary and the warnings out of
    // `out`: only the report, or the refusal, is left. Of a file the
    // download's check refuses nothing is sent, so no line is listed as
    // sent, skipped or passed over: only where it is refused.
    DryRunPrinter(std::ostream& out, bool listing, bool refused)
        : out_(listing ? out : silent_), refusals_(out), report_(out), refused_(refused) {
        result_.ok = !refused;
    }

    void Header(const std::string& path, bool eepromOn) {
        out_ << "Dry run of " << path << ", EEPROM writing " << (eepromOn ? "on" : "off")
             << "; no port is opened.\n";
    }

    void Line(const DryLine& dry, const std::string& line) {
        const engine::LineAction action = dry.decision.action;
        if (action == engine::LineAction::Refuse) {
            Refuse(dry.number, dry.decision);
            return;
        }
        const bool listed = !refused_ && stopLine_ == 0;  // else a line is only checked
        if (listed)
            memory_.Add(line, action);
        if (action == engine::LineAction::AfterEnd)
            return;
        if (dry.shapeProblem)
            Warn(dry.number, *dry.shapeProblem);
        if (!listed)
            return;
        if (action == engine::LineAction::End)
            out_ << Where(dry.number) << "end-of-file record: writing ends\n";
        else
            Reached(dry);
    }

    // What the whole file lacks is the file's fault, not its last line's.
    void Ended(const std::optional<engine::LineDecision>& refusal) {
        if (!refusal)
            return;
        result_.ok = false;
        refusals_ << refusal->refusal.reason
                  << ": the download refuses it (\"Hex file error !\")\n";
    }

    // What the file holds against the chip: only for a file the download
    // takes, since a refused one writes nothing.
    void Report(const DryRunChoices& choices) {
        if (result_.ok)
            memory_.Print(report_, choices.limits.part, choices.eepromOn, choices.baud);
        report_.flush();
    }

    DryRunResult Summary(std::size_t lines) {
        out_ << "Summary: " << lines << " line" << Plural(lines) << " read; " << result_.recordsSent
             << " record" << Plural(result_.recordsSent) << " sent (" << result_.bytesSent
             << " data bytes), " << result_.skippedConfig
             << " skipped in the configuration region, " << result_.skippedEeprom
             << " skipped as EEPROM data, " << result_.passedOver << " passed over; ";
        if (result_.ok)
            out_ << "then the end command: a download would end with \"All OK !\".\n";
        else if (stopLine_ != 0)
            out_ << "a download would refuse the file at line " << stopLine_
                 << " before the port is opened.\n";
        else
            out_ << "a download would refuse the file before the port is opened.\n";
        out_.flush();
        return result_;
    }

    // The warnings held back, last of all.
    DryRunResult Warnings() {
        warnings_.CopyTo(out_);
        result_.warnings = warnings_.Count();
        out_.flush();
        return result_;
    }

private:
    void Warn(std::size_t lineNumber, const std::string& what) {
        warnings_.Add("tervolt-cli: warning: " + Where(lineNumber) + what);
    }

    // The first refusal is where the download stops; later ones are warnings.
    void Refuse(std::size_t lineNumber, const engine::LineDecision& decision) {
        Warn(lineNumber, decision.refusal.reason);
        if (stopLine_ != 0)
            return;
        stopLine_ = lineNumber;
        result_.ok = false;
        refusals_ << Where(lineNumber) << decision.refusal.reason
                  << ": the download refuses the file here (\"Hex file error !\")\n";
    }

    // A line the download reaches: passed over, sent or skipped.
    void Reached(const DryLine& dry) {
        const std::string where = Where(dry.number);
        if (dry.decision.action == engine::LineAction::PassOver) {
            ++result_.passedOver;
            out_ << where << "passed over: record type " << dry.type << "\n";
            return;
        }
        const std::string span =
            "word " + Hex(dry.word, 4) + ", " + std::to_string(dry.count) + " bytes";
        switch (dry.decision.action) {
            case engine::LineAction::Send:
                Sent(dry, where + "sent: " + span);
                break;
            case engine::LineAction::SkipConfig:
                ++result_.skippedConfig;
                out_ << where << "skipped: " << span << ", configuration region\n";
                break;
            default:
                ++result_.skippedEeprom;
                out_ << where << "skipped: " << span
                     << ", EEPROM data while EEPROM writing is off\n";
                break;
        }
    }

    void Sent(const DryLine& dry, const std::string& text) {
        ++result_.recordsSent;
        result_.bytesSent += dry.count;
        out_ << text << "\n";
        if (dry.count > kBufferDataBytes)
            Warn(dry.number, std::to_string(dry.count) + " data bytes, more than the " +
                                 std::to_string(kBufferDataBytes) +
                                 " a bootloader usually takes in one packet");
    }

    std::ostream silent_{nullptr};  // a stream with no buffer writes nothing
    std::ostream& out_;
    std::ostream& refusals_;
    std::ostream& report_;
    MemoryReport memory_;
    DryRunResult result_;
    WarningSpool warnings_;
    bool refused_;              // by the download's check, before any line is listed
    std::size_t stopLine_ = 0;  // the line the download would refuse the file at
};

}  // namespace

DryRunResult DryRun(const std::string& path, const DryRunChoices& choices, std::ostream& out) {
    // The download's own check first: whether anything would be sent at all.
    const bool refused =
        engine::CheckHexFile(path, choices.limits).verdict != engine::FileCheck::Verdict::Ok;
    DryRunPrinter printer(out, choices.listLines, refused);
    printer.Header(path, choices.eepromOn);
    if (choices.listLines)
        for (const auto& line : engine::ResetTimeline(choices.reset)) out << line << "\n";
    engine::HexFile file(path);
    engine::FileRule rule(choices.limits);
    std::string line;
    std::size_t lineNumber = 0;
    // Read to the end of the text, as the file check does: what follows the
    // end record, and whether it comes at all, decides too.
    while (file.Next(line)) {
        ++lineNumber;
        printer.Line(ClassifyLine(rule, line, file.LastLength(), choices.eepromOn, lineNumber),
                     line);
    }
    printer.Ended(rule.Ended(lineNumber));
    printer.Summary(lineNumber);
    printer.Report(choices);
    return printer.Warnings();
}

DryRunResult DryRun(const std::string& path, bool eepromOn, std::ostream& out) {
    return DryRun(path, DryRunChoices{.eepromOn = eepromOn}, out);
}

}  // namespace tervolt::cli
