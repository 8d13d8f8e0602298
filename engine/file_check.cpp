// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/file_check.h"

#include <sys/stat.h>

#include "engine/hex_record.h"

namespace tervolt {

FileCheck CheckHexFile(const std::string& path) {
    FileCheck check;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        check.verdict = FileCheck::Verdict::NoFile;
        return check;
    }
    HexFile file(path);
    if (!file.IsRegular()) {  // swapped for something else just now
        check.verdict = FileCheck::Verdict::NoFile;
        return check;
    }
    std::string line;
    std::uint64_t lineNumber = 0;
    // Lines after the end record are never read by the writing pass.
    while (file.Next(line)) {
        ++lineNumber;
        // The EEPROM choice changes what is sent, never what is refused.
        const LineDecision decision = DecideLine(line, false, lineNumber);
        if (decision.action == LineAction::Refuse) {
            check.verdict = FileCheck::Verdict::Refused;
            check.line = lineNumber;
            check.problem = decision.problem;
            check.box = decision.box;
            return check;
        }
        if (decision.action == LineAction::End)
            break;
    }
    if (lineNumber == 0) {
        check.verdict = FileCheck::Verdict::Refused;
        check.problem = "the file holds no line";
        check.box = "Hex file error !\n\rThe file holds no line !";
        return check;
    }
    check.digest = file.ReadRest();
    return check;
}

}  // namespace tervolt
