// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/display/exchange_trace.h"

#include <cstdio>

#include "engine/hex_record.h"

namespace tervolt::cli {

// Turns one bootloader exchange into a line of text: ExchangeTrace joins the place, the bytes sent
// and the reply, and asks ExchangeWhere for the place unless the exchange is a probe.
std::string BytesText(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Room for a blank, two hex digits and the terminating null, the longer of the two formats.
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", b);
        text += pair;
    }
    return text;
}

std::string ExchangePlace(bool endCommand, std::uint64_t line, unsigned word) {
    if (endCommand)
        return "end command after line " + std::to_string(line);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return "line " + std::to_string(line) + ", word " + text;
}

// As in ExchangeTrace, sent must hold at least one byte, because front() is called without a
// check.
std::string ExchangeWhere(const engine::RunObserver::Exchange& exchange) {
    const bool endCommand =
        exchange.sent.front() != engine::kWriteCommand || exchange.sent.size() < 3;
    // High byte first: 0x12 then 0x34 gives 0x1234. The size test above keeps both reads inside
    // the packet.
    return ExchangePlace(endCommand, exchange.line,
                         endCommand ? 0u : unsigned(exchange.sent[1] << 8 | exchange.sent[2]));
}

std::string ExchangeTrace(const engine::RunObserver::Exchange& exchange) {
    const bool probe = exchange.sent.front() == engine::kProbeCommand;
    // A probe is never marked as not accepted, whatever its flag says.
    return (probe ? std::string("probe") : ExchangeWhere(exchange)) + ": sent " +
           BytesText(exchange.sent) + ", " + ReplyText(exchange.reply) +
           (exchange.accepted || probe ? "" : " (not accepted)");
}

std::string ReplyText(std::span<const std::uint8_t> reply) {
    return reply.empty() ? "no reply" : "reply " + BytesText(reply);
}

}  // namespace tervolt::cli
