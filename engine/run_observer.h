// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a run lets a front end watch besides its display: the moment the port
// is open, and every exchange with the bootloader. The command line traces
// the packets with it, counts records for its bar and notes acknowledged end
// commands for a second signal's exit status; the window needs none of it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tervolt::engine {

class RunObserver {
public:
    virtual ~RunObserver() = default;

    // The port is open and set up; the first reset is about to begin.
    virtual void PortOpened() {}

    // One request and the reply bytes that came back (fewer than asked for,
    // or none, when the bootloader fell silent).
    struct Exchange {
        std::span<const std::uint8_t> sent;
        std::span<const std::uint8_t> reply;
        // The HEX line a write packet came from; for the end command the last
        // line read; 0 for a probe.
        std::uint64_t line = 0;
        bool accepted = false;
    };
    // Every exchange, probes included.
    virtual void Exchanged(const Exchange& /*exchange*/) {}
    // A write packet that the bootloader accepted, `packetBytes` long.
    virtual void RecordWritten(std::size_t /*packetBytes*/) {}
};

}  // namespace tervolt::engine
