// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/ini_text.h"

#include <algorithm>
#include <utility>

namespace tervolt::settings::ini {
namespace {

constexpr std::string_view kBlanks = " \t\v\f\r";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The section name of a section line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || text[start] != '[')
        return std::nullopt;
    const auto rest = text.substr(start + 1);
    return Trim(rest.substr(0, rest.find(']')));
}

// Position of the "=" of a key line named `key`, or npos.
std::size_t KeyEquals(std::string_view text, std::string_view key) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || !SameName(Trim(text.substr(0, eq)), key)) {
        return std::string_view::npos;
    }
    return eq;
}

bool IsKeyLine(std::string_view text) {
    return !SectionName(text) && text.find('=') != std::string_view::npos;
}

// Calls `visit(index)` for every line inside a section named `section`, in
// file order, until it returns true.
template <typename Visit>
void ForEachLineIn(const std::vector<Line>& lines, std::string_view section, Visit visit) {
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i].text)) {
            inside = SameName(*name, section);
            continue;
        }
        if (inside && visit(i))
            return;
    }
}

std::string NewLineEnding(const std::vector<Line>& lines) {
    const bool crlf =
        std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.ending == "\r\n"; });
    return crlf ? "\r\n" : "\n";
}

// The first key line named `key` in a section named `section`.
std::optional<std::size_t> FindKeyLine(const std::vector<Line>& lines, std::string_view section,
                                       std::string_view key) {
    std::optional<std::size_t> keyLine;
    ForEachLineIn(lines, section, [&](std::size_t i) {
        if (KeyEquals(lines[i].text, key) == std::string_view::npos)
            return false;
        keyLine = i;
        return true;
    });
    return keyLine;
}

// Puts `value` after the "=" of a key line, leaving the key as written.
void ReplaceValue(std::string& text, std::string_view value) {
    const auto eq = text.find('=');
    // The blanks after "=" are kept, unless the value brings its own:
    // keeping both would add blanks on every save.
    const bool ownBlanks = !value.empty() && (value.front() == ' ' || value.front() == '\t');
    const auto valueStart =
        ownBlanks ? eq + 1 : std::min(text.find_first_not_of(" \t", eq + 1), text.size());
    text = text.substr(0, valueStart) + std::string(value);
}

// The line a new key of `section` follows: the last key line of the first
// section of that name, or its section line when it has none.
std::optional<std::size_t> InsertionPoint(const std::vector<Line>& lines,
                                          std::string_view section) {
    std::optional<std::size_t> after;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name) {
            if (after && IsKeyLine(lines[i].text))
                after = i;
            continue;
        }
        if (after)
            break;
        if (SameName(*name, section))
            after = i;
    }
    return after;
}

// A line the new one follows must end first; a lone "\r" at the very end
// was meant as a line end.
void EndLine(Line& line, const std::string& ending) {
    if (line.ending.empty())
        line.ending = ending;
    if (line.ending == "\r")
        line.ending = "\r\n";
}

// Adds the key to its section, or the section with the key at the end.
void InsertKey(std::vector<Line>& lines, std::string_view section, std::string_view key,
               std::string_view value) {
    const std::string ending = NewLineEnding(lines);
    Line newKey{std::string(key) + "=" + std::string(value), ending};
    if (const auto after = InsertionPoint(lines, section)) {
        EndLine(lines[*after], ending);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*after) + 1, newKey);
        return;
    }
    if (!lines.empty())
        EndLine(lines.back(), ending);
    std::string header(1, '[');
    header.append(section).append(1, ']');
    lines.push_back({std::move(header), ending});
    lines.push_back(newKey);
}

}  // namespace

std::vector<Line> ParseLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    // The mark goes on the first line, an empty one when it is all there is.
    const bool marked = content.starts_with(kByteOrderMark);
    if (marked)
        pos = kByteOrderMark.size();
    if (marked && pos == content.size())
        lines.push_back({"", ""});
    while (pos < content.size()) {
        const auto nl = content.find('\n', pos);
        if (nl == std::string_view::npos) {
            std::string_view text = content.substr(pos);
            if (text.back() == '\r') {
                lines.push_back({std::string(text.substr(0, text.size() - 1)), "\r"});
            } else {
                lines.push_back({std::string(text), ""});
            }
            break;
        }
        std::string_view text = content.substr(pos, nl - pos);
        if (!text.empty() && text.back() == '\r') {
            lines.push_back({std::string(text.substr(0, text.size() - 1)), "\r\n"});
        } else {
            lines.push_back({std::string(text), "\n"});
        }
        pos = nl + 1;
    }
    if (marked)
        lines.front().mark = kByteOrderMark;
    return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const auto& line : lines) out += line.mark + line.text + line.ending;
    return out;
}

std::optional<std::string> FindValue(const std::vector<Line>& lines, std::string_view section,
                                     std::string_view key) {
    std::optional<std::string> found;
    ForEachLineIn(lines, section, [&](std::size_t i) {
        const std::string_view text = lines[i].text;
        const auto eq = KeyEquals(text, key);
        if (eq == std::string_view::npos)
            return false;
        found = std::string(Trim(text.substr(eq + 1)));
        return true;
    });
    return found;
}

void SetValue(std::vector<Line>& lines, std::string_view section, std::string_view key,
              std::string_view value) {
    value = value.substr(0, value.find_first_of("\r\n"));
    if (const auto keyLine = FindKeyLine(lines, section, key))
        ReplaceValue(lines[*keyLine].text, value);
    else
        InsertKey(lines, section, key, value);
}

}  // namespace tervolt::settings::ini
