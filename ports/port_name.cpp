// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/port_name.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tervolt::ports {
namespace {

// Classifies COM names by spelling alone. ComDigits does the shared parsing, and the three public
// COM checks differ in the digits they accept after it. A missing result means the name is no COM
// name at all, while an empty one means a bare "COM", so callers have to test for both.
bool IsComPrefix(std::string_view name) {
    if (name.size() < 3)
        return false;
    // The cast matters: toupper is undefined for a negative char.
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return false;
    return true;
}

// The digits after a "COM" in any case when nothing else follows them
// ("com12" -> "12", "COM" -> ""), or nothing for any other name.
std::optional<std::string_view> ComDigits(std::string_view name) {
    if (!IsComPrefix(name))
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return digits;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int ComNumber(std::string_view name) {
    const auto digits = ComDigits(name);
    // One digit exactly, so "COM01" and "COM12" both give 0.
    if (!digits || digits->size() != 1)
        return 0;
    const char digit = digits->front();
    return digit >= '1' && digit <= '0' + kComPortCount ? digit - '0' : 0;
}

bool IsComSpelling(std::string_view name) {
    const auto digits = ComDigits(name);
    return digits && !digits->empty();
}

bool IsComDeviceName(std::string_view name) {
    const auto digits = ComDigits(name);
    // The empty test has to come before front(), which needs a character.
    return digits && !digits->empty() && digits->size() <= 3 && digits->front() != '0';
}

}  // namespace tervolt::ports
