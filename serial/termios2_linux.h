// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The kernel's own termios2 interface, kept apart because <asm/termbits.h>
// clashes with glibc's <termios.h> in one translation unit. It is the only way
// to set a speed that has no Bxxx constant (56000 Bd) and to read any speed
// back as a plain number.

#include <cstdint>

namespace tervolt::serial::termios2 {

// Sets input and output speed to `baud` as an arbitrary rate (BOTHER).
bool SetSpeed(int fd, std::uint32_t baud);

// Reads the input and output speed back. Works on a pseudo-terminal master
// too, where it yields what the slave side was set to.
bool GetSpeed(int fd, std::uint32_t& inBaud, std::uint32_t& outBaud);

// Asks a real UART driver to deliver received bytes at once instead of after
// its latency timer; pseudo-terminals and drivers that refuse are left alone.
void RequestLowLatency(int fd);

}  // namespace tervolt::serial::termios2
