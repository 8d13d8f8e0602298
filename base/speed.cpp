// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/speed.h"

#include "base/integer_reading.h"

namespace tervolt {

std::string Speed::Text() const {
    return IsSpeed() ? std::to_string(baud_) : std::string();
}

Speed ReadSpeed(std::string_view text) {
    const std::int32_t read = ReadInteger(text);
    return read > 0 ? Speed(static_cast<std::uint32_t>(read)) : Speed();
}

}  // namespace tervolt
