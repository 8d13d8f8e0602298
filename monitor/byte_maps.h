// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's byte maps, as terminal programs name them: what comes from
// the program (--imap) or goes to it (--omap) with CR and LF, BS and DEL
// turned into one another or dropped. A PIC program often ends its lines
// with a bare CR, which a terminal would show as one line written over and
// over. Each byte is mapped alone, so a chunk may end anywhere.

#include <optional>
#include <string>
#include <string_view>

namespace tervolt::monitor {

enum class ByteMap : unsigned {
    CrLf = 1u << 0,    // CR becomes LF
    CrCrLf = 1u << 1,  // CR becomes CR LF
    IgnCr = 1u << 2,   // CR dropped
    LfCr = 1u << 3,    // LF becomes CR
    LfCrLf = 1u << 4,  // LF becomes CR LF
    IgnLf = 1u << 5,   // LF dropped
    BsDel = 1u << 6,   // BS becomes DEL
    DelBs = 1u << 7,   // DEL becomes BS
};

struct ByteMaps {
    unsigned set = 0;

    bool Has(ByteMap map) const { return (set & static_cast<unsigned>(map)) != 0; }
    bool Empty() const { return set == 0; }
};

// "crlf,igncr" and the like; "" is no map. Nothing when a name is none of
// KnownByteMaps().
std::optional<ByteMaps> ParseByteMaps(std::string_view list);

// The names ParseByteMaps takes, comma-separated: "crlf, crcrlf, ...".
std::string KnownByteMaps();

// `bytes` as `maps` turn them. Of the maps for one byte the first named in
// ByteMap wins: dropping CR beats turning it into LF.
std::string MapBytes(std::string_view bytes, ByteMaps maps);

}  // namespace tervolt::monitor
