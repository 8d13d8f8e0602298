// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: a COM port has one name, written in any case, with or without
// the device namespace in front.
#include <cctype>

#include "cli/system/device_identity.h"

namespace tervolt::cli {

std::string DeviceIdentity(const std::string& device) {
    constexpr char kNamespace[] = "\\\\.\\";
    std::string name = device.rfind(kNamespace, 0) == 0 ? device.substr(4) : device;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace tervolt::cli
