// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// SHA-256 of a file, so a board's record says exactly which image went in
// even when files of one name are rebuilt between runs.

#include <string>
#include <string_view>

namespace tervolt {

// The digest of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The digest of the file at `path`, or empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace tervolt
