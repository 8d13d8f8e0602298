// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exchange.h"

#include <array>
#include <span>

#include "engine/texts.h"

namespace tervolt::engine {
namespace {

// What came back for one request, as many bytes as the command's reply has.
struct Reply {
    std::array<std::uint8_t, 2> bytes{};
    std::size_t got = 0;
    std::span<const std::uint8_t> Received() const { return std::span(bytes.data(), got); }
};

// The operator is heard first; the exchange goes on whatever the handlers
// did, and the run notices a cancel at its next line.
Reply RequestReply(serial::SerialPort& port, Operator& op, std::span<const std::uint8_t> request,
                   std::size_t replyLength) {
    op.Pump();
    port.Purge();  // a late answer to an earlier command must not count
    port.Write(request.data(), request.size());
    Reply reply;
    reply.got = port.Read(reply.bytes.data(), replyLength);
    port.Purge();  // surplus or late reply bytes are thrown away
    return reply;
}

// Tells the observer what went over the line, and the operator of a reply
// that never came.
bool Told(Operator& op, RunObserver* observer, std::span<const std::uint8_t> request,
          const Reply& reply, std::uint64_t lineNumber, bool accepted) {
    if (observer)
        observer->Exchanged({request, reply.Received(), lineNumber, accepted});
    if (reply.got == 0) {
        op.ShowBox(kTimeoutBox);
        return false;
    }
    return accepted;
}

}  // namespace

bool WriteRecord(serial::SerialPort& port, Operator& op, const Packet& packet,
                 std::uint64_t lineNumber, RunObserver* observer) {
    const Reply reply = RequestReply(port, op, packet, 2);
    const bool accepted =
        reply.got == 2 && reply.bytes[0] == kWriteReply1 && reply.bytes[1] == kWriteReply2;
    if (!Told(op, observer, packet, reply, lineNumber, accepted))
        return false;
    if (observer)
        observer->RecordWritten(packet.size());
    return true;
}

bool SendEnd(serial::SerialPort& port, Operator& op, std::uint64_t lineNumber,
             RunObserver* observer) {
    const std::uint8_t request = kEndCommand;
    const Reply reply = RequestReply(port, op, std::span(&request, 1), 1);
    const bool accepted = reply.got >= 1 && reply.bytes[0] == kEndReply;
    return Told(op, observer, std::span(&request, 1), reply, lineNumber, accepted);
}

}  // namespace tervolt::engine
