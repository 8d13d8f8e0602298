// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/line_reader.h"

namespace tervolt {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr char kStops[] = {kCr, kCtrlZ};

}  // namespace

bool LineReader::Fill() {
    while (pos_ >= chunk_.size()) {
        if (physicalEnd_)
            return false;
        chunk_ = source_();
        pos_ = 0;
        if (chunk_.empty()) {
            physicalEnd_ = true;
            return false;
        }
    }
    return true;
}

bool LineReader::AtEnd() {
    if (ended_)
        return true;
    if (afterCr_ && Fill()) {
        afterCr_ = false;
        if (chunk_[pos_] == kLf)
            ++pos_;
    }
    if (!Fill() || chunk_[pos_] == kCtrlZ)
        ended_ = true;
    return ended_;
}

bool LineReader::Next(std::string& line) {
    line.clear();
    if (AtEnd())
        return false;
    while (Fill()) {
        const std::string_view rest = chunk_.substr(pos_);
        const std::size_t stop = rest.find_first_of(std::string_view(kStops, sizeof kStops));
        if (stop == std::string_view::npos) {
            line.append(rest);
            pos_ = chunk_.size();
            continue;
        }
        line.append(rest.substr(0, stop));
        pos_ += stop;
        if (chunk_[pos_] == kCr) {
            ++pos_;
            afterCr_ = true;
        }
        // A Ctrl-Z stays where it is, for AtEnd to find.
        return true;
    }
    return true;  // the last line, ended by the physical end
}

std::vector<std::string> CutLines(std::string_view text) {
    bool given = false;
    LineReader reader([&]() -> std::string_view {
        if (given)
            return {};
        given = true;
        return text;
    });
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
    return lines;
}

}  // namespace tervolt
