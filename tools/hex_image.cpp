// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/hex_image.h"

#include <cstdio>
#include <vector>

#include "base/hex_digit.h"

namespace tervolt::sim {
namespace {

// Turns word images into Intel HEX text and such text back into byte images. WordsToHex spreads
// each word over two byte addresses in a sorted map, cuts the bytes into runs and adds each run as
// one checksummed line. HexToBytes goes the other way line by line, checking shape, digits, length
// and checksum before a record may change the image or the base address. Both directions start
// with an upper address of zero, so data below 64 KiB needs no address record.
void AppendRecord(std::string& out, std::uint32_t address, std::uint8_t type,
                  const std::vector<std::uint8_t>& data) {
    out += HexRecord(static_cast<std::uint16_t>(address), type, data);
    out += "\r\n";
}

}  // namespace

std::string HexRecord(std::uint16_t address, std::uint8_t type,
                      const std::vector<std::uint8_t>& data) {
    std::string out;
    std::uint8_t sum = 0;
    auto hex = [&](std::uint8_t b) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", b);
        out += text;
        sum = static_cast<std::uint8_t>(sum + b);
    };
    out += ':';
    hex(static_cast<std::uint8_t>(data.size()));
    hex(static_cast<std::uint8_t>(address >> 8));
    hex(static_cast<std::uint8_t>(address));
    hex(type);
    for (std::uint8_t b : data) hex(b);
    // The sum covers the bytes after the colon, so this two's complement makes a whole record add
    // up to 0 modulo 256. An end record sums to 0x01 and gets 0xFF, giving ":00000001FF"; a sum of
    // 0 gives 0x100, which the cast cuts to 00.
    hex(static_cast<std::uint8_t>(0x100 - sum));
    return out;
}

std::string WordsToHex(const WordImage& words) {
    ByteImage bytes;
    for (const auto& [word, value] : words) {
        bytes[word * 2] = static_cast<std::uint8_t>(value);
        bytes[word * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::string out;
    std::uint32_t upper = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t start = 0;
    auto flush = [&] {
        if (data.empty())
            return;
        if ((start >> 16) != upper) {
            upper = start >> 16;
            AppendRecord(out, 0, 0x04,
                         {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
        }
        AppendRecord(out, start & 0xFFFF, 0x00, data);
        data.clear();
    };
    for (const auto& [address, value] : bytes) {
        // A run ends at a gap or at a multiple of 16: with bytes at 0x0E to 0x11, 0x10 starts a
        // second record. No run can therefore straddle a 64 KiB boundary, so one check of the
        // upper half in flush holds for the whole run.
        const bool continues = !data.empty() && address == start + data.size() && address % 16 != 0;
        if (!continues) {
            flush();
            start = address;
        }
        data.push_back(value);
    }
    flush();
    AppendRecord(out, 0, 0x01, {});
    return out;
}

std::optional<ByteImage> HexToBytes(std::string_view text, std::string* error) {
    ByteImage image;
    std::uint32_t base = 0;
    std::size_t lineNumber = 0;
    auto fail = [&](const std::string& why) -> std::optional<ByteImage> {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a newline `end` is npos, and end + 1 would wrap to 0 and hand back the same text
        // for ever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // A colon and five bytes (count, two for the address, type, checksum) make the minimum of
        // 11 characters, so bytes[0] to bytes[3] exist below.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
            return fail("not a record");
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = base::HexDigitValue(line[i]), lo = base::HexDigitValue(line[i + 1]);
            if (hi < 0 || lo < 0)
                return fail("not a hex digit");
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        if (bytes.size() != bytes[0] + 5u)
            return fail("length does not match the byte count");
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0)
            return fail("wrong checksum");
        const std::uint32_t offset = bytes[1] * 256u + bytes[2];
        switch (bytes[3]) {
            case 0x00:
                for (std::uint32_t k = 0; k < bytes[0]; ++k)
                    image[base + offset + k] = bytes[4 + k];
                break;
            case 0x01:
                return image;
            case 0x02:
                if (bytes[0] != 2)
                    return fail("bad segment address record");
                // The new base replaces the old one: 0x1000 here gives 0x10000, as 0x0001 does in
                // a type 04 record.
                base = (bytes[4] * 256u + bytes[5]) * 16u;
                break;
            case 0x04:
                if (bytes[0] != 2)
                    return fail("bad linear address record");
                base = (bytes[4] * 256u + bytes[5]) << 16;
                break;
            default:
                break;  // start addresses: nothing to place
        }
    }
    return image;
}

ByteImage Slice(const ByteImage& image, std::uint32_t from, std::uint32_t to) {
    ByteImage part;
    // An empty or reversed range gives an empty image, as the first address at or after `from` is
    // then not below `to`.
    for (auto it = image.lower_bound(from); it != image.end() && it->first < to; ++it)
        part.insert(*it);
    return part;
}

}  // namespace tervolt::sim
