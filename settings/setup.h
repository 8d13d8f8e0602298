// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator's choices, as the window shows them and the settings file keeps
// them. A plain record: checking and saving live in settings_file.h.

#include <cstdint>
#include <string>

#include "base/speed.h"

namespace tervolt {

struct Setup {
    std::string file;         // full path of the HEX file
    std::string port;         // "COM1" .. "COM6"
    Speed speed;              // 2400 .. 56000 Bd, as the speed list has them
    std::int32_t eeprom = 0;  // 1: EEPROM data is written too
    // The chip the file is measured against, as the part table names it
    // ("PIC16F877A"); empty: none, and the file is not measured.
    std::string part = {};
    // The reset sequences for a board wired another way (engine/reset_plan.h),
    // read from the file but never written to it; empty: the default.
    std::string reset = {};       // before the search
    std::string resetAfter = {};  // after the end command
};

// The window's console, kept in the same section as the four keys above.
// A file that never had them is saved without them while they stay at
// their defaults, so it changes only once the console is used.
struct ConsoleSetup {
    std::string monitor;                // its speed in Bd; empty: the download's
    bool terminalAfterWriting = false;  // opened by itself after "All OK !"
    bool writeOnChange = false;         // a new build written while it is open

    friend bool operator==(const ConsoleSetup&, const ConsoleSetup&) = default;
};

}  // namespace tervolt
