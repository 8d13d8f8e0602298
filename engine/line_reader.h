// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Cuts text into lines the way the HEX file is read:
//   - a line ends at a carriage return (0x0D), and a line feed (0x0A) right
//     after that carriage return belongs to the line end;
//   - a line feed anywhere else is an ordinary character of the line, so a
//     file with bare line-feed ends reads as one single line;
//   - the text ends at its physical end or at the first Ctrl-Z (0x1A);
//     nothing after a Ctrl-Z is read;
//   - the last line needs no line end, and there is no limit on line length.
// The reader pulls its input in chunks, so memory stays bounded by the
// longest line and each byte is looked at a constant number of times.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt {

class LineReader {
public:
    // Yields the next chunk of input, or an empty view at the physical end.
    // A chunk must stay valid until the source is called again.
    using Source = std::function<std::string_view()>;

    explicit LineReader(Source source) : source_(std::move(source)) {}

    // True when no line is left: the physical end, or a Ctrl-Z, comes next
    // (after the line feed that belongs to the previous line's end).
    bool AtEnd();
    // Cuts the next line into `line`, without its line end. False, with
    // `line` empty, when no line is left.
    bool Next(std::string& line);

private:
    // Makes sure a byte is waiting at pos_; false at the physical end.
    bool Fill();

    Source source_;
    std::string_view chunk_;
    std::size_t pos_ = 0;
    bool physicalEnd_ = false;
    bool ended_ = false;
    bool afterCr_ = false;  // the last line ended at a CR; an LF next is part of it
};

// Every line of `text`, by the rule above.
std::vector<std::string> CutLines(std::string_view text);

}  // namespace tervolt
