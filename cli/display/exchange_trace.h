// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One exchange with the bootloader as text: what -v traces, what a refused
// write is told with, the same for one board, a batch, a series and a jig.

#include <cstdint>
#include <span>
#include <string>

#include "engine/run_observer.h"

namespace tervolt::cli {

// "E3 00 10": bytes as the trace shows them.
std::string BytesText(std::span<const std::uint8_t> bytes);
// "no reply", or "reply E7 E4".
std::string ReplyText(std::span<const std::uint8_t> reply);
// "line 12, word 0x0010", or "end command after line 12".
std::string ExchangePlace(bool endCommand, std::uint64_t line, unsigned word);
// "line 12, word 0x0010" for a write packet, "end command after line 12"
// for the end.
std::string ExchangeWhere(const engine::RunObserver::Exchange& exchange);
// "line 3, word 0x0010: sent E3 00 10 ..., reply E7 E4", "probe: sent EA,
// reply EB": one exchange as -v traces it, with " (not accepted)" after a
// write or end command the bootloader did not accept.
std::string ExchangeTrace(const engine::RunObserver::Exchange& exchange);

}  // namespace tervolt::cli
