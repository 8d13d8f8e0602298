// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Memory images as Intel HEX text, both ways: the virtual target writes what
// it received as a HEX file that can be set beside the file that was sent,
// and tests and tools read HEX files back into byte images to compare them.
//
// Addresses in the text are byte addresses; the target holds words. A word
// at word address w lies at byte addresses 2w (low byte) and 2w + 1 (high
// byte), the order the assembler wrote it in.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::sim {

using WordImage = std::map<std::uint32_t, std::uint16_t>;  // word address -> word
using ByteImage = std::map<std::uint32_t, std::uint8_t>;   // byte address -> byte

// One record as a line of Intel HEX, without its line end: byte count,
// 16-bit address, type, data and the correct record checksum.
std::string HexRecord(std::uint16_t address, std::uint8_t type,
                      const std::vector<std::uint8_t>& data);

// The words as Intel HEX: data records of at most 16 bytes that never cross
// a 16-byte boundary nor a gap, an extended linear address record whenever
// the upper 16 bits of the byte address change (and before the first record
// above 64 KiB), an end record, every record with its correct checksum, each
// line ended by CR LF.
std::string WordsToHex(const WordImage& words);

// The bytes of a Intel HEX text's data records, with extended linear (04)
// and segment (02) addresses applied; lines may end in CR LF or LF. Nothing
// when a line is malformed or a record's checksum is wrong; `error` then
// says which line and why.
std::optional<ByteImage> HexToBytes(std::string_view text, std::string* error = nullptr);

// The bytes of `image` whose address lies in [from, to).
ByteImage Slice(const ByteImage& image, std::uint32_t from, std::uint32_t to);

}  // namespace tervolt::sim
