// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: names are UTF-16 on the system's side and UTF-8 on the
// program's; nothing goes through the ANSI code page but text that is not
// UTF-8 to begin with.
#include <windows.h>

#include "base/system_path.h"
#include "base/system_path_win32.h"

namespace tervolt::base {
namespace {

// The longest name of one file or folder on NTFS, FAT and exFAT alike, and
// the longest path a file call takes, "\\?\" included.
constexpr std::size_t kLongestPart = 255;
constexpr std::size_t kLongestPath = 32767;

// CreateDirectoryW's limit, the lowest of the plain file calls': a path
// this long or longer goes with "\\?\".
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

// `text` in `codePage`; nothing when `strict` and the text is not of it.
std::optional<std::wstring> Decode(UINT codePage, std::string_view text, bool strict) {
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int count = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (count <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), count);
    return wide;
}

std::optional<std::string> Encode(std::wstring_view wide, bool strict) {
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int count =
        ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, text.data(), count, nullptr, nullptr);
    return text;
}

// The system's own ANSI code page, which the UTF-8 code page of the
// manifest hides from GetACP(); 0 when it is UTF-8 too.
UINT SystemAnsiCodePage() {
    DWORD codePage = 0;
    if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&codePage),
                         sizeof codePage / sizeof(wchar_t)) == 0)
        codePage = ::GetACP();
    return codePage == CP_UTF8 ? 0 : codePage;
}

bool HasSystemPrefix(std::wstring_view name) {
    return name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\");
}

// The full form of `name` by the system's rules, or nothing.
std::optional<std::wstring> FullName(const std::wstring& name) {
    const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return std::nullopt;
    full.resize(length);
    return full;
}

}  // namespace

std::wstring WideName(std::string_view name) {
    if (auto wide = Decode(CP_UTF8, name, true))
        return *std::move(wide);
    if (const UINT codePage = SystemAnsiCodePage()) {
        if (auto wide = Decode(codePage, name, true))
            return *std::move(wide);
    }
    return Decode(CP_UTF8, name, false).value_or(std::wstring());
}

std::wstring SystemName(std::string_view path) {
    std::wstring wide = WideName(path);
    if (wide.empty() || HasSystemPrefix(wide))
        return wide;
    // A relative name is as long as its full form, which includes the
    // working directory.
    const std::optional<std::wstring> full = FullName(wide);
    if (!full || full->size() < kPlainPathLimit)
        return wide;
    if (full->size() > 2 && (*full)[1] == L':' && (*full)[2] == L'\\')
        return L"\\\\?\\" + *full;
    if (full->starts_with(L"\\\\") && !HasSystemPrefix(*full))
        return L"\\\\?\\UNC\\" + full->substr(2);
    return wide;
}

bool TooLongForTheSystem(std::string_view path) {
    if (SystemName(path).size() > kLongestPath)
        return true;
    const std::wstring wide = WideName(path);
    std::size_t partStart = 0;
    for (std::size_t i = 0; i <= wide.size(); ++i) {
        if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/')
            continue;
        if (i - partStart > kLongestPart)
            return true;
        partStart = i + 1;
    }
    return false;
}

std::optional<std::string> NameText(std::wstring_view name) {
    return Encode(name, true);
}

std::filesystem::path SystemPath(const std::string& path) {
    return std::filesystem::path(SystemName(path));
}

std::string PathText(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (auto text = NameText(wide))
        return *std::move(text);
    return Encode(wide, false).value_or(std::string());
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return ::_wfopen(SystemName(path).c_str(), WideName(mode).c_str());
}

std::string FullPath(const std::string& path) {
    const std::optional<std::wstring> full = FullName(WideName(path));
    if (!full)
        return path;
    return NameText(*full).value_or(path);
}

}  // namespace tervolt::base
