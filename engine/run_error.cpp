// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/run_error.h"

namespace tervolt::engine {

// Compares the last byte as unsigned, so a text ending in a UTF-8 letter gets its full stop too.
std::string ErrorBoxText(const std::string& what) {
    if (!what.empty() && static_cast<unsigned char>(what.back()) > '.')
        return what + ".";
    return what;
}

}  // namespace tervolt::engine
