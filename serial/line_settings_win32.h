// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The bootloader's line format as a Windows device control block: raw 8-N-1
// at the job's baud, and of the 32-bit flag word only fBinary set, which
// also turns DTR and RTS off. Every other field is kept as the driver
// reported it.

#include <windows.h>

#include <cstdint>

namespace tervolt::serial {

void ApplyRawLine(DCB& dcb, std::uint32_t baud);

}  // namespace tervolt::serial
