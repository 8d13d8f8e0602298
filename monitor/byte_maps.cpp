// SPDX-License-Identifier: GPL-2.0-or-later
#include "monitor/byte_maps.h"

namespace tervolt::monitor {
namespace {

// Turns a comma-separated list of map names into a bit set, and applies such a set to console
// bytes. One table serves both the parser and the list of known names, so a name added there is
// accepted and listed at once. Mapping goes byte by byte and keeps nothing between calls.
struct Named {
    const char* name;
    ByteMap map;
};

constexpr Named kMaps[] = {
    {"crlf", ByteMap::CrLf},   {"crcrlf", ByteMap::CrCrLf}, {"igncr", ByteMap::IgnCr},
    {"lfcr", ByteMap::LfCr},   {"lfcrlf", ByteMap::LfCrLf}, {"ignlf", ByteMap::IgnLf},
    {"bsdel", ByteMap::BsDel}, {"delbs", ByteMap::DelBs},
};

constexpr char kBs = 0x08;
constexpr char kDel = 0x7F;

void MapOne(char byte, ByteMaps maps, std::string& out) {
    switch (byte) {
        case '\r':
            // Dropping is tested first, then the single-byte change, then the pair: with crlf and
            // crcrlf both set, a CR gives LF alone. Output is not mapped again, so crlf with lfcr
            // swaps the two.
            if (maps.Has(ByteMap::IgnCr))
                return;
            out += maps.Has(ByteMap::CrLf) ? "\n" : maps.Has(ByteMap::CrCrLf) ? "\r\n" : "\r";
            return;
        case '\n':
            if (maps.Has(ByteMap::IgnLf))
                return;
            out += maps.Has(ByteMap::LfCr) ? "\r" : maps.Has(ByteMap::LfCrLf) ? "\r\n" : "\n";
            return;
        case kBs:
            out += maps.Has(ByteMap::BsDel) ? kDel : kBs;
            return;
        case kDel:
            out += maps.Has(ByteMap::DelBs) ? kBs : kDel;
            return;
        default:
            out += byte;
    }
}

}  // namespace

std::optional<ByteMaps> ParseByteMaps(std::string_view list) {
    ByteMaps maps;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        // Without the npos test, npos + 1 would wrap to 0 and the last name would be parsed for
        // ever.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // Empty names are skipped, so "crlf,,igncr," means the same as "crlf,igncr".
        if (name.empty())
            continue;
        bool known = false;
        for (const Named& named : kMaps)
            if (name == named.name) {
                maps.set |= static_cast<unsigned>(named.map);
                known = true;
            }
        if (!known)
            return std::nullopt;
    }
    return maps;
}

std::string KnownByteMaps() {
    std::string names;
    for (const Named& named : kMaps) names += (names.empty() ? "" : ", ") + std::string(named.name);
    return names;
}

std::string MapBytes(std::string_view bytes, ByteMaps maps) {
    if (maps.Empty())
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) MapOne(byte, maps, out);
    return out;
}

}  // namespace tervolt::monitor
