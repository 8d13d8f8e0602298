// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/file_check.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/shared_read_file.h"
#include "engine/hex_record.h"

namespace tervolt {

const char* NoFileBox(const NotRegular& why) {
    return why.error == ENAMETOOLONG ? kPathTooLongBox : kNoFileBox;
}

std::string RefusalReason(const FileCheck& check) {
    if (check.verdict == FileCheck::Verdict::NoFile)
        return check.missing.error == ENAMETOOLONG ? std::strerror(ENAMETOOLONG)
                                                   : "not a regular file";
    if (check.line == 0)
        return check.refusal.reason;
    return "line " + std::to_string(check.line) + ": " + check.refusal.reason;
}

FileCheck CheckHexFile(const std::string& path, const MemoryLimits& limits) {
    FileCheck check;
    if (!RegularFileAt(path, &check.missing)) {
        check.verdict = FileCheck::Verdict::NoFile;
        return check;
    }
    HexFile file(path);
    if (!file.IsRegular()) {  // swapped for something else just now
        check.verdict = FileCheck::Verdict::NoFile;
        return check;
    }
    // Every line is read, past the end record too: what follows it, and
    // whether it comes at all, is the file's to prove.
    FileRule rule(limits);
    std::string line;
    std::uint64_t lineNumber = 0;
    std::optional<LineDecision> refusal;
    while (!refusal && file.Next(line)) {
        ++lineNumber;
        // The EEPROM choice changes what is sent, never what is refused.
        LineDecision decision = rule.Decide(line, false, lineNumber);
        if (decision.action == LineAction::Refuse)
            refusal = std::move(decision);
    }
    if (!refusal) {
        refusal = rule.Ended(lineNumber);
        lineNumber = 0;  // no line is to blame for what the whole file lacks
    }
    if (refusal) {
        check.verdict = FileCheck::Verdict::Refused;
        check.line = lineNumber;
        check.refusal = refusal->refusal;
        return check;
    }
    check.digest = file.ReadRest();
    return check;
}

}  // namespace tervolt
