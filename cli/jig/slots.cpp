// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/jig/slots.h"

#include "settings/ini_file.h"
#include "settings/ini_text.h"

namespace tervolt::cli {
namespace {

// Names the place a board sits in and decides whether a port fits a pattern. ShortSlot cuts the
// USB port path out of udev's path id; SlotNames::Name looks that up in the settings and falls
// back to it, and PortMatches accepts it as one of a port's names. SlotNames keeps the settings'
// text and parses it at each lookup, changing nothing after construction.
constexpr char kSlots[] = "Slots";

std::string BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// For "pci-0000:00:14.0-usb-0:1.2:1.0" the search starts at "-usb", moves to the dash after it,
// and returns what lies between the next two colons, "1.2". An id that lacks any of these marks is
// returned whole.
std::string ShortSlot(std::string_view idPath) {
    // udev writes "usb-", or "usbv2-"/"usbv3-" by the version, before
    // "BUS:PORTS:CONFIG.INTERFACE".
    auto at = idPath.rfind("-usb");
    if (at == std::string_view::npos)
        return std::string(idPath);
    const auto dash = idPath.find('-', at + 1);
    const auto first = dash == std::string_view::npos ? dash : idPath.find(':', dash);
    const auto second = first == std::string_view::npos ? first : idPath.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::string(idPath);
    return std::string(idPath.substr(first + 1, second - first - 1));
}

SlotNames::SlotNames(const std::string& iniText) : text_(iniText) {}

SlotNames SlotNames::FromFile(const std::string& path) {
    const settings::ini::FileText file = settings::ini::ReadFileText(path);
    return file.status == settings::ini::ReadStatus::Read ? SlotNames(file.text) : SlotNames();
}

std::string SlotNames::Name(const std::string& idPath) const {
    if (idPath.empty())
        return {};
    std::string slot = ShortSlot(idPath);
    const auto lines = settings::ini::ParseLines(text_);
    // The short slot is tried before the full id, so it wins when both are listed. A key with an
    // empty value counts as not listed.
    for (const std::string& key : {slot, idPath})
        if (const auto name = settings::ini::FindValue(lines, kSlots, key); name && !name->empty())
            return *name;
    return slot;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // Backtracking to the last "*" suffices: a later "*" never needs an
    // earlier one to take more.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and the rest is tried again. For "1.*2" on
            // "1.212" the star first takes nothing and the 2 matches too early; it then grows to
            // "21" and the final 2 fits.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool PortMatches(std::string_view pattern, const ports::SerialPortInfo& port) {
    if (pattern == "all" || pattern == "auto")
        return true;
    const std::vector<std::string> names{port.node,
                                         BaseName(port.node),
                                         port.byId,
                                         BaseName(port.byId),
                                         port.byPath,
                                         BaseName(port.byPath),
                                         port.serial,
                                         port.vendorId + ":" + port.productId,
                                         ShortSlot(port.idPath)};
    // Unknown names are skipped: a port without USB ids yields ":", which "*:*" would otherwise
    // match.
    for (const auto& name : names)
        if (!name.empty() && name != ":" && GlobMatch(pattern, name))
            return true;
    return false;
}

}  // namespace tervolt::cli
