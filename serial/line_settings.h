// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line format the bootloader speaks: raw 8 data bits, no parity, one stop
// bit, receiver on, modem status ignored, no flow control of any kind, no
// character translation. Only these fields are changed; everything else is
// kept as the driver reported it.

#include <termios.h>

#include <cstdint>
#include <optional>

namespace tervolt::serial {

void ApplyRawLine(termios& t);

// The Bxxx constant for a speed, or nothing for a speed without one (56000).
std::optional<speed_t> StandardSpeed(std::uint32_t baud);

}  // namespace tervolt::serial
