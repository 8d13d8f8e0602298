// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run-time's text for a Windows file error (GetLastError's code): the
// same texts as for the errno of a POSIX system, and "I/O error N" with the
// Windows code for the rest, as the system's own run-time reports them.

#include <cstdint>
#include <string>

namespace tervolt::base {

std::string Win32FileErrorText(std::uint32_t error);

}  // namespace tervolt::base
