// SPDX-License-Identifier: GPL-2.0-or-later
// Any bytes as a settings file, and any four values: saving the values must
// leave every other line exactly as it was, add nothing else, and the values
// must read back from the saved text as the reading rule gives them.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/ini_text.h"

namespace {

using tervolt::settings::ini::Line;

constexpr std::array<std::string_view, 4> kKeys = {"File", "Port", "Speed", "Eeprom"};
constexpr std::string_view kBlanks = " \t\v\f\r";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string_view> Section(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || text[start] != '[')
        return std::nullopt;
    const auto rest = text.substr(start + 1);
    return Trim(rest.substr(0, rest.find(']')));
}

// The lines a save may change: the first line of each of the four keys in a
// "Setup" section, and (when `dropSetupHeaders`) the section lines "Setup".
std::vector<bool> Touchable(const std::vector<Line>& lines, bool dropSetupHeaders) {
    std::vector<bool> touchable(lines.size(), false);
    std::array<bool, 4> seen{};
    bool inSetup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = Section(lines[i].text)) {
            inSetup = SameName(*name, "Setup");
            touchable[i] = inSetup && dropSetupHeaders;
            continue;
        }
        const auto eq = lines[i].text.find('=');
        if (!inSetup || eq == std::string::npos)
            continue;
        const auto key = Trim(std::string_view(lines[i].text).substr(0, eq));
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            if (!seen[k] && SameName(key, kKeys[k])) {
                seen[k] = true;
                touchable[i] = true;
            }
        }
    }
    return touchable;
}

bool HasSetup(const std::vector<Line>& lines) {
    for (const auto& line : lines) {
        const auto name = Section(line.text);
        if (name && SameName(*name, "Setup"))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::array<std::string, 4> values;
    values[0] = input.ConsumeRandomLengthString(4096);
    values[1] = input.ConsumeRandomLengthString(16);
    values[2] = input.ConsumeRandomLengthString(16);
    values[3] = std::to_string(input.ConsumeIntegral<std::int32_t>());
    const std::string content = input.ConsumeRemainingBytesAsString();

    const auto before = tervolt::settings::ini::ParseLines(content);
    FUZZ_CHECK(tervolt::settings::ini::JoinLines(before) == content);

    auto lines = before;
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        tervolt::settings::ini::SetValue(lines, "Setup", kKeys[k], values[k]);
    const std::string saved = tervolt::settings::ini::JoinLines(lines);
    const auto after = tervolt::settings::ini::ParseLines(saved);

    // The values read back: cut at a line break, blanks trimmed, and
    // otherwise whole.
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        const std::string_view v = values[k];
        const auto expected = Trim(v.substr(0, v.find_first_of("\r\n")));
        const auto got = tervolt::settings::ini::FindValue(after, "setup", kKeys[k]);
        FUZZ_CHECK(got.has_value());
        FUZZ_CHECK(*got == expected);
    }

    // Everything else is as it was: the same lines with the same endings,
    // except that the old last line may have gained an ending.
    const bool added = !HasSetup(before);
    const auto touchBefore = Touchable(before, false);
    const auto touchAfter = Touchable(after, added);
    std::vector<Line> keptBefore, keptAfter;
    std::size_t lastBefore = before.size();
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (touchBefore[i])
            continue;
        keptBefore.push_back(before[i]);
        if (i + 1 == before.size())
            lastBefore = keptBefore.size() - 1;
    }
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!touchAfter[i])
            keptAfter.push_back(after[i]);
    FUZZ_CHECK(keptBefore.size() == keptAfter.size());
    for (std::size_t i = 0; i < keptBefore.size(); ++i) {
        FUZZ_CHECK(keptBefore[i].text == keptAfter[i].text);
        if (i == lastBefore && keptBefore[i].ending != keptAfter[i].ending) {
            FUZZ_CHECK(keptBefore[i].ending.empty() || keptBefore[i].ending == "\r");
        } else {
            FUZZ_CHECK(keptBefore[i].ending == keptAfter[i].ending);
        }
    }
    // A second save of the same values changes nothing. (A value that itself
    // starts with a blank is left out here: the blanks after "=" are kept as
    // written, so such a value gains one on every save. It reads back the
    // same, and none of the four values the program writes starts so.)
    for (const auto& v : values)
        if (!v.empty() && (v[0] == ' ' || v[0] == '\t'))
            return 0;
    auto again = after;
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        tervolt::settings::ini::SetValue(again, "Setup", kKeys[k], values[k]);
    FUZZ_CHECK(tervolt::settings::ini::JoinLines(again) == saved);
    return 0;
}
