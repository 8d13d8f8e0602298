// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Time limits of a serial port, in milliseconds.
//
// A read of n bytes returns as soon as n bytes have arrived. Otherwise it
// returns what has arrived (possibly nothing) once
//     ReadTotalTimeoutMultiplier * n + ReadTotalTimeoutConstant
// ms have passed since it began, or, when ReadIntervalTimeout is not 0, once
// more than ReadIntervalTimeout ms pass between two received bytes (the
// interval clock starts with the first byte). A write of n bytes is allowed
//     WriteTotalTimeoutMultiplier * n + WriteTotalTimeoutConstant ms.
// A total of 0 (multiplier and constant both 0) means no total limit.

#include <cstdint>

namespace tervolt::serial {

struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// Set at open and in force for every command exchange: a one-byte reply is
// waited for at most 1100 ms, a two-byte reply 1200 ms, and a reply that
// stalls more than 50 ms between bytes ends early.
inline constexpr CommTimeouts kExchangeTimeouts{50, 100, 1000, 20, 1000};

// Only the three read fields of the probe set; the write fields stay as they
// were. A one-byte probe reply is waited for at most 101 ms.
inline constexpr CommTimeouts kProbeReadTimeouts{0, 1, 100, 0, 0};

// `current` with its read fields replaced by those of `reads`.
constexpr CommTimeouts WithReadFields(CommTimeouts current, const CommTimeouts& reads) {
    current.ReadIntervalTimeout = reads.ReadIntervalTimeout;
    current.ReadTotalTimeoutMultiplier = reads.ReadTotalTimeoutMultiplier;
    current.ReadTotalTimeoutConstant = reads.ReadTotalTimeoutConstant;
    return current;
}

}  // namespace tervolt::serial
