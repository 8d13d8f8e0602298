// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One request-reply exchange with the bootloader. There is no framing, no
// sequence number and no retry: the host sends, reads a fixed number of reply
// bytes and compares them with fixed values.

#include <cstdint>

#include "engine/hex_record.h"
#include "engine/operator.h"
#include "engine/run_observer.h"
#include "serial/serial_port.h"

namespace tervolt::engine {

// Sends one write packet (built by BuildWritePacket for a record DecideLine
// sends) on `port`; true when the bootloader answered E7 E4.
// `lineNumber`, the record's place in the file, is only told to `observer`.
bool WriteRecord(serial::SerialPort& port, Operator& op, const Packet& packet,
                 std::uint64_t lineNumber = 0, RunObserver* observer = nullptr);

// Sends the end command on `port`; true when the bootloader answered E4.
// `lineNumber`, that of the last line read, is only told to `observer`.
bool SendEnd(serial::SerialPort& port, Operator& op, std::uint64_t lineNumber = 0,
             RunObserver* observer = nullptr);

}  // namespace tervolt::engine
