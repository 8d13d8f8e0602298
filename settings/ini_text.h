// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The text of an INI file as lines, and the two things done with it: find a
// key's value in a section, and set one while leaving every other byte of the
// file alone. Pure functions over strings; the file itself is ini_file.h.
//
// The rules, chosen to read what people write by hand and what the Windows
// profile functions wrote:
// - a line ends at "\n" (a "\r" before it belongs to the ending); the last
//   line may have no ending at all; any other byte is just text;
// - a UTF-8 byte-order mark at the very start (Notepad writes one) is no
//   part of the first line's text, and is kept in front of it;
// - a section line starts, after blanks, with "["; its name runs to the first
//   "]" (or the end of the line), blanks trimmed;
// - any other line holding "=" is a key line: the key is the text before the
//   first "=", the value the text after it, both with blanks trimmed; a key
//   line before the first section belongs to no section;
// - section and key names match without regard to ASCII case; when a name
//   occurs twice, the first occurrence in the file counts;
// - a value is read whole, however long: a value cut on reading would be
//   written back cut.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::settings::ini {

struct Line {
    std::string text;       // without its ending
    std::string ending;     // "\r\n", "\n", "\r" (only last) or "" (only last)
    std::string mark = {};  // before the text: the byte-order mark (only first)
};

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Splits `content` into lines; JoinLines(ParseLines(c)) == c for every c.
std::vector<Line> ParseLines(std::string_view content);
std::string JoinLines(const std::vector<Line>& lines);

// The value of `key` in `section`, or nothing when the key is not there.
std::optional<std::string> FindValue(const std::vector<Line>& lines, std::string_view section,
                                     std::string_view key);

// Sets `key` in `section` to `value`: replaces the value of the key line in
// place (keeping the key as written and the blanks around "="), or adds the
// key after the section's last key line, or adds the section and the key at
// the end. New lines take the file's line ending (CR LF when any line has
// one, else LF). A value is cut at its first line break, so it can never add
// lines of its own.
void SetValue(std::vector<Line>& lines, std::string_view section, std::string_view key,
              std::string_view value);

}  // namespace tervolt::settings::ini
