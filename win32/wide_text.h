// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text at the edge of the Win32 window: the window core speaks UTF-8, Win32
// speaks UTF-16. Files' names cross over by base/system_path_win32.h, as
// every other name the program gives the system.

#include <string>

namespace tervolt::win32 {

// UTF-8 text to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const std::string& utf8);
// UTF-16 text to UTF-8.
std::string Utf8(const std::wstring& wide);

}  // namespace tervolt::win32
