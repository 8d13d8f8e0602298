// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes as a HEX file, delivered in chunks of sizes the input chooses:
// the streaming cutter must give exactly the lines that a plain cut of the
// whole text gives, wherever the chunk borders fall (a CR at the end of one
// chunk and its LF at the start of the next, a Ctrl-Z first in a chunk), and
// a reader that keeps only a line's head keeps exactly that head and the
// first character past it that is not a blank, and still knows the line's
// whole length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

std::vector<std::string> PlainCut(std::string_view text) {
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    std::string current;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(current);
            current.clear();
            open = false;
            const char partner = text[i] == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == partner)
                ++i;
        } else {
            current += text[i];
            open = true;
        }
    }
    if (open)
        lines.push_back(current);
    return lines;
}

// What a reader keeping `keep` characters gives of `whole`.
std::string Kept(const std::string& whole, std::size_t keep) {
    std::string kept = whole.substr(0, keep);
    if (whole.size() > keep) {
        const std::size_t other = whole.find_first_not_of(" \t", keep);
        if (other != std::string::npos)
            kept += whole[other];
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the chunk sizes, 1 to 16 bytes each.
    std::uint32_t seed = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | 1u;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::size_t offset = 0;
    std::string chunk;  // a copy, so reading past a chunk's end is caught
    constexpr std::size_t kKeep = 5;
    tervolt::engine::LineReader reader(
        [&]() -> std::string_view {
            seed = seed * 1103515245u + 12345u;
            const std::size_t n =
                std::min<std::size_t>(1 + (seed >> 16) % 16, text.size() - offset);
            chunk.assign(text.substr(offset, n));
            offset += n;
            return chunk;
        },
        kKeep);

    const std::vector<std::string> expected = PlainCut(text);
    std::vector<std::string> got;
    std::string line;
    for (;;) {
        const bool atEnd = reader.AtEnd();
        FUZZ_CHECK(atEnd == (got.size() == expected.size()));
        if (!reader.Next(line))
            break;
        FUZZ_CHECK(got.size() < expected.size());
        const std::string& whole = expected[got.size()];
        FUZZ_CHECK(line == Kept(whole, kKeep));
        FUZZ_CHECK(reader.LastLength() == whole.size());
        got.push_back(whole);
    }
    FUZZ_CHECK(line.empty());
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(tervolt::engine::CutLines(text) == expected);
    // Once at the end it stays there.
    FUZZ_CHECK(reader.AtEnd() && !reader.Next(line));
    return 0;
}
