// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A line speed in Bd, read once where its text comes in (a settings value,
// an item of the window's speed list, a speed typed in the window) and
// carried as a number from there on; the text is made again only where it
// is shown. The text is read as every number is (integer_reading.h), so
// " 9600", "9600x" and "$2580" are all 9600 Bd. A text that reads as no
// positive number is no speed: what that means is the reader's to say (a
// download refuses it as a port that will not take it, a console takes the
// download's speed instead).

#include <cstdint>
#include <string>
#include <string_view>

namespace tervolt {

class Speed {
public:
    constexpr Speed() = default;  // no speed
    // `baud` Bd; 0 is no speed.
    constexpr Speed(std::uint32_t baud)
        : baud_(baud) {}  // as many Bd, implicitly: a number is a speed

    constexpr bool IsSpeed() const { return baud_ != 0; }
    // The number of Bd; 0 when this is no speed.
    constexpr std::uint32_t Baud() const { return baud_; }
    // The number in decimal digits ("19200"); empty when this is no speed.
    std::string Text() const;

    friend constexpr bool operator==(Speed, Speed) = default;

private:
    std::uint32_t baud_ = 0;
};

// The speed `text` says, or no speed.
Speed ReadSpeed(std::string_view text);

}  // namespace tervolt
