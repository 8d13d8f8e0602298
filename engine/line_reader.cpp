// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/line_reader.h"

#include <algorithm>
#include <limits>

namespace tervolt::engine {
namespace {

// Cuts input that arrives in chunks into lines without ever joining the chunks. Next asks AtEnd
// whether a line is left, then passes each stretch up to a stop character to Keep, while Fill
// fetches a new chunk once the current one is used up. The position, the awaited partner and the
// end flags outlive each call, so a line or a CR LF pair may straddle two chunks. CutLines runs
// the same reader over one whole text.
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr char kStops[] = {kCr, kLf, kCtrlZ};

}  // namespace

bool LineReader::Fill() {
    while (pos_ >= chunk_.size()) {
        if (physicalEnd_)
            return false;
        chunk_ = source_();
        pos_ = 0;
        if (chunk_.empty()) {
            // Remembered so that source_ is not called again once it has given an empty view.
            physicalEnd_ = true;
            return false;
        }
    }
    return true;
}

bool LineReader::AtEnd() {
    if (ended_)
        return true;
    // The partner is looked for only when the next line is asked for, since it may lie in a chunk
    // not yet fetched. After CR CR the awaited LF is not there, so the second CR stays and ends an
    // empty line.
    if (partner_ != '\0' && Fill()) {
        if (chunk_[pos_] == partner_)
            ++pos_;
        partner_ = '\0';
    }
    if (!Fill() || chunk_[pos_] == kCtrlZ)
        ended_ = true;
    return ended_;
}

void LineReader::Keep(std::string& line, std::string_view part) {
    lastLength_ += part.size();
    if (line.size() < keep_) {
        const std::size_t room = keep_ - line.size();
        line.append(part.substr(0, room));
        part.remove_prefix(std::min(room, part.size()));
    }
    // With keep_ at 521, a line of 521 characters, three blanks and "XY" leaves 522 characters in
    // `line`, the last one X, while lastLength_ counts 526.
    if (part.empty() || tailKept_)
        return;
    const std::size_t other = part.find_first_not_of(" \t");
    if (other != std::string_view::npos) {
        line += part[other];
        tailKept_ = true;
    }
}

bool LineReader::Next(std::string& line) {
    line.clear();
    lastLength_ = 0;
    tailKept_ = false;
    if (AtEnd())
        return false;
    while (Fill()) {
        const std::string_view rest = chunk_.substr(pos_);
        const std::size_t stop = rest.find_first_of(std::string_view(kStops, sizeof kStops));
        if (stop == std::string_view::npos) {
            Keep(line, rest);
            pos_ = chunk_.size();
            continue;
        }
        Keep(line, rest.substr(0, stop));
        pos_ += stop;
        const char end = chunk_[pos_];
        if (end != kCtrlZ) {
            ++pos_;
            partner_ = end == kCr ? kLf : kCr;
        }
        // A Ctrl-Z stays where it is, for AtEnd to find.
        return true;
    }
    return true;  // the last line, ended by the physical end
}

std::vector<std::string> CutLines(std::string_view text) {
    bool given = false;
    LineReader reader(
        [&]() -> std::string_view {
            if (given)
                return {};
            given = true;
            return text;
        },
        std::numeric_limits<std::size_t>::max());
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
    return lines;
}

}  // namespace tervolt::engine
