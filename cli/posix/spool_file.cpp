// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdio>

#include "cli/system/system.h"

namespace tervolt::cli {

std::FILE* OpenSpoolFile() {
    return std::tmpfile();
}

}  // namespace tervolt::cli
