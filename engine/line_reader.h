// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Cuts text into lines the way the HEX file is read:
//   - a line ends at a carriage return (0x0D) or at a line feed (0x0A), and
//     the other one of the pair right after it belongs to the same line end:
//     CR LF, LF CR, CR alone and LF alone are each one line end, while CR CR
//     and LF LF leave an empty line between them. Every Linux tool that
//     writes HEX files ends its lines with a bare LF;
//   - the text ends at its physical end or at the first Ctrl-Z (0x1A);
//     nothing after a Ctrl-Z is read;
//   - the last line needs no line end, and a line may be of any length.
// Only the head of a line can matter to the download (its kind is in the
// first 9 characters, the longest record is 521), so only that much is kept
// and the rest is read past, counted but not stored: memory stays bounded
// whatever the file holds, and each byte is looked at a constant number of
// times. Past the head only whether anything but blanks (spaces, tabs)
// follows can matter, since a record line may end in blanks and nothing
// else: the first such character is kept after the head, the blanks before
// it are not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::engine {

// The longest line that means anything: ":", count, address, type, 255 data
// bytes and the checksum.
inline constexpr std::size_t kLongestRecord = 1 + 2 + 4 + 2 + 2 * 255 + 2;

class LineReader {
public:
    // Yields the next chunk of input, or an empty view at the physical end.
    // A chunk must stay valid until the source is called again.
    using Source = std::function<std::string_view()>;

    explicit LineReader(Source source, std::size_t keep = kLongestRecord)
        : source_(std::move(source)), keep_(keep) {}

    // True when no line is left: the physical end, or a Ctrl-Z, comes next
    // (after the partner character that belongs to the previous line end).
    bool AtEnd();
    // Cuts the next line into `line`, without its line end: its head, and
    // the first character past the head that is not a blank. False, with
    // `line` empty, when no line is left.
    bool Next(std::string& line);
    // The whole length of the line Next gave last, kept part or not.
    std::uint64_t LastLength() const { return lastLength_; }

private:
    // Makes sure a byte is waiting at pos_; false at the physical end.
    bool Fill();
    void Keep(std::string& line, std::string_view part);

    Source source_;
    std::size_t keep_;
    std::string_view chunk_;
    std::size_t pos_ = 0;
    std::uint64_t lastLength_ = 0;
    bool physicalEnd_ = false;
    bool ended_ = false;
    bool tailKept_ = false;  // the line's first non-blank past its head is kept
    char partner_ = '\0';    // the line end's other character, swallowed if it comes next
};

// Every line of `text`, by the rule above, each kept whole.
std::vector<std::string> CutLines(std::string_view text);

}  // namespace tervolt::engine
