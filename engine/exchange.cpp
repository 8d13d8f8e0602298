// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exchange.h"

#include <array>

#include "engine/hex_record.h"

namespace tervolt {

bool Communication(SerialPort& port, Operator& op, std::uint8_t command, std::string_view line,
                   std::uint64_t lineNumber, RunObserver* observer) {
    Packet request;
    std::size_t replyLength = 1;
    if (command == kWriteCommand) {
        // The packet and the EEPROM state are fixed before the pump below,
        // so a handler run there cannot change this record.
        auto packet = BuildWritePacket(line, op.EepromOn());
        if (!packet)
            return true;  // skipped: no pump, no traffic
        request = std::move(*packet);
        replyLength = 2;
    } else {
        request.assign(1, command);
    }

    // The operator is heard here; the exchange goes on whatever the handlers
    // did, and the run notices a cancel at its next line.
    op.Pump();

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
    if (observer)
        observer->Exchanged({request, std::span(reply.data(), got), lineNumber, accepted});

    if (got == 0) {
        op.MessageBox("Timeout of communication !");
        return false;
    }
    if (observer && accepted && command == kWriteCommand)
        observer->RecordWritten(request.size());
    return accepted;
}

}  // namespace tervolt
