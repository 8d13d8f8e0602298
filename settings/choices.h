// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The ports and speeds the operator may choose from, in the order the
// window lists them: the window's two lists, the settings' indexes into
// them and the command line's checks all read these.

#include <array>
#include <string_view>

namespace tervolt::settings {

inline constexpr std::array<std::string_view, 6> kPortChoices = {"COM1", "COM2", "COM3",
                                                                 "COM4", "COM5", "COM6"};
inline constexpr std::array<std::string_view, 6> kSpeedChoices = {"2400",  "4800",  "9600",
                                                                  "19200", "38400", "56000"};

}  // namespace tervolt::settings
