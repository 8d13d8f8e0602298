// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Text at the edge of the Win32 window: the window core speaks UTF-8 and
// names files by the bytes the engine opens them with (the ANSI code page,
// which the manifest makes UTF-8 where Windows allows it); Win32 speaks
// UTF-16.

#include <optional>
#include <string>

namespace tervolt::win32 {

// UTF-8 text to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const std::string& utf8);
// UTF-16 text to UTF-8.
std::string Utf8(const std::wstring& wide);

// File name bytes to UTF-16, as the engine's file calls read them.
std::wstring WidePath(const std::string& bytes);
// A UTF-16 path to the bytes the engine opens, or nothing when the code page
// has no bytes for one of its characters.
std::optional<std::string> PathBytes(const std::wstring& path);

}  // namespace tervolt::win32
