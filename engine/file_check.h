// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The HEX file read once, whole, before the port is opened, by the writing
// pass's own rules (DecideLine). A line the writing pass would refuse is
// found here, so a chip is never left half-written for a fault that could
// have been seen first. The digest of this pass is what the counting and
// writing passes must read again; anything else means the file changed
// during the download.

#include <cstdint>
#include <string>

#include "base/refusal.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"
#include "engine/texts.h"

namespace tervolt {

struct FileCheck {
    enum class Verdict {
        Ok,
        NoFile,   // missing, or not a regular file: there is nothing to read
        Refused,  // a line, or the whole file, that the download refuses
    };
    Verdict verdict = Verdict::Ok;
    // For NoFile: why the path named no regular file, when it was looked at.
    NotRegular missing;
    // For a refusal: the line (0 when the whole file is at fault: it holds
    // no line, or no end record), and what is wrong in a few words with the
    // operator's box.
    std::uint64_t line = 0;
    Refusal refusal;
    PassDigest digest;
};

// The box for a path that names no regular file, by why not.
const char* NoFileBox(const NotRegular& why);

// What the check found wrong, in a few words, with its line when there is
// one: the front ends' one line about a refused file.
std::string RefusalReason(const FileCheck& check);

// Throws RunError, as a pass does, when the file is there but cannot be
// read. With `limits`, a record the chip has no room for is refused too.
FileCheck CheckHexFile(const std::string& path, const MemoryLimits& limits = {});

}  // namespace tervolt
