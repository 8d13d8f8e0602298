// SPDX-License-Identifier: GPL-2.0-or-later
// What a screen reader learns of a running window: for each child control
// of the top-level window of the class given, one line with its window
// class, whether it is shown, and the accessible name and value the system
// gives it through AccessibleObjectFromWindow. The Wine window tests match
// the lines; a control the system names by the label made before it shows
// that label's text.
//
//   window_probe.exe CLASS    lines "class|shown|name|value" on stdout
//
// Exit status 0 when the window was found, 1 otherwise.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

// IAccessible's interface id, spelt out: with mingw-w64's IID_IAccessible
// every request is answered E_NOINTERFACE under Wine.
constexpr IID kIAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::string Utf8(const wchar_t* text, int length = -1) {
    if (!text)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    if (length < 0 && !bytes.empty())
        bytes.pop_back();
    return bytes;
}

// Owns a BSTR the accessible object handed out.
struct Text {
    BSTR value = nullptr;
    ~Text() { ::SysFreeString(value); }
    std::string Bytes() const { return value ? Utf8(value, ::SysStringLen(value)) : "-"; }
};

std::string ClassOf(HWND control) {
    wchar_t name[64] = {};
    ::GetClassNameW(control, name, static_cast<int>(std::size(name)));
    return Utf8(name);
}

void Describe(HWND control) {
    IAccessible* accessible = nullptr;
    Text name;
    Text value;
    const HRESULT found =
        ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                     reinterpret_cast<void**>(&accessible));
    if (FAILED(found)) {
        std::fprintf(stderr, "%s: AccessibleObjectFromWindow 0x%08lx\n", ClassOf(control).c_str(),
                     static_cast<unsigned long>(found));
    }
    if (accessible) {
        VARIANT self;
        ::VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        const HRESULT named = accessible->get_accName(self, &name.value);
        if (FAILED(named)) {
            std::fprintf(stderr, "%s: get_accName 0x%08lx\n", ClassOf(control).c_str(),
                         static_cast<unsigned long>(named));
            name.value = nullptr;
        }
        if (FAILED(accessible->get_accValue(self, &value.value)))
            value.value = nullptr;
        accessible->Release();
    }
    std::printf("%s|%d|%s|%s\n", ClassOf(control).c_str(), ::IsWindowVisible(control) ? 1 : 0,
                name.Bytes().c_str(), value.Bytes().c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_probe CLASS\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = ::FindWindowW(argv[1], nullptr);
    if (!window) {
        std::fprintf(stderr, "no window of class %s\n", Utf8(argv[1]).c_str());
        ::CoUninitialize();
        return 1;
    }
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        Describe(child);
    std::fflush(stdout);
    ::CoUninitialize();
    return 0;
}
