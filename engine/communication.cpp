// SPDX-License-Identifier: GPL-2.0-or-later
// One request-reply exchange with the bootloader. There is no framing, no
// sequence number and no retry: the host sends, reads a fixed number of reply
// bytes and compares them with fixed values.

#include <array>

#include "engine/engine.h"
#include "engine/hex_record.h"

namespace tervolt {

bool Engine::Communication(std::uint8_t command, std::string_view line) {
    Packet request;
    std::size_t replyLength = 1;
    if (command == kWriteCommand) {
        // The packet and the EEPROM state are fixed before the pump below,
        // so a handler run there cannot change this record.
        auto packet = BuildWritePacket(line, display_.EepromState());
        if (!packet)
            return true;  // skipped: no pump, no traffic
        request = std::move(*packet);
        replyLength = 2;
    } else {
        request.assign(1, command);
    }

    // The operator is heard here; the exchange goes on whatever the handlers
    // did, and the run notices a cancel at its next line.
    display_.PumpEvents();

    SerialPort& port = *port_;
    port.Purge();  // a late answer to an earlier command must not count
    port.Write(request.data(), request.size());
    std::array<std::uint8_t, 2> reply{};
    const std::size_t got = port.Read(reply.data(), replyLength);

    bool accepted = false;
    if (command == kWriteCommand) {
        accepted = got == 2 && reply[0] == kWriteReply1 && reply[1] == kWriteReply2;
    } else {
        accepted = got >= 1 && reply[0] == kEndReply;
    }
    port.Purge();  // surplus or late reply bytes are thrown away
    display_.Exchanged({request, std::span(reply.data(), got), exchangeLine_, accepted});

    if (got == 0) {
        display_.MessageBox("Timeout of communication !");
        return false;
    }
    if (accepted && command == kWriteCommand)
        display_.RecordWritten(request.size());
    return accepted;
}

}  // namespace tervolt
