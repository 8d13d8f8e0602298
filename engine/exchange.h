// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One request-reply exchange with the bootloader. There is no framing, no
// sequence number and no retry: the host sends, reads a fixed number of reply
// bytes and compares them with fixed values.

#include <cstdint>
#include <string_view>

#include "engine/operator.h"
#include "engine/run_observer.h"
#include "engine/serial_port.h"

namespace tervolt {

// One write (0xE3, with the record's line) or end (0xED) exchange on `port`.
// True when the bootloader accepted it, or when the record is skipped.
// `lineNumber`, the line's place in the file, is only told to `observer`.
bool Communication(SerialPort& port, Operator& op, std::uint8_t command, std::string_view line,
                   std::uint64_t lineNumber = 0, RunObserver* observer = nullptr);

}  // namespace tervolt
