// SPDX-License-Identifier: GPL-2.0-or-later
#include "win32/wide_text.h"

#include <windows.h>

namespace tervolt::win32 {
namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (count <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), count);
    return wide;
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
    return text;
}

std::wstring WidePath(const std::string& bytes) {
    return ToWide(CP_ACP, bytes);
}

std::optional<std::string> PathBytes(const std::wstring& path) {
    if (path.empty())
        return std::string();
    const UINT codePage = ::GetACP();
    const int size = static_cast<int>(path.size());
    // UTF-8 has bytes for every character; any other code page is asked not
    // to put a look-alike in place of a character it lacks, since the file
    // opened would then be another one, or none.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    const int count =
        ::WideCharToMultiByte(codePage, flags, path.data(), size, nullptr, 0, nullptr, lossyFlag);
    if (count <= 0 || lossy)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(codePage, flags, path.data(), size, bytes.data(), count, nullptr,
                          lossyFlag);
    return bytes;
}

}  // namespace tervolt::win32
