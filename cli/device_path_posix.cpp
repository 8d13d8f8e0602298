// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options.h"

namespace tervolt::cli {

bool IsDevicePath(std::string_view port) {
    return port.find('/') != std::string_view::npos;
}

}  // namespace tervolt::cli
