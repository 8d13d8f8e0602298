// SPDX-License-Identifier: GPL-2.0-or-later
// What another program's windows show, for scripts/wine-window-tests.sh: the
// controls of a Win32 window are no X windows, so xdotool cannot see them.
// Each command prints "name: value" lines, UTF-8, and exits 0 when the
// window was found.
//
//   window_probe console TITLE MAIN_TITLE
//       on which side of MAIN_TITLE the window TITLE stands ("beside: right",
//       "left", "below", or "no" when it overlaps it or stands elsewhere),
//       the label made just before its combo box and the box's items
//   window_probe click TITLE BUTTON
//       presses the button of that text in the window TITLE, as a click
//       would, without waiting for what it opens
//   window_probe dialog TITLE
//       the text of a dialog's static controls (a message box's text) and of
//       its file-type list (a file dialog's filter), then closes it

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
    return text;
}

void Say(const char* name, const std::wstring& value) {
    std::printf("%s: %s\n", name, Utf8(value).c_str());
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(std::size(text)),
                          reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

// The top-level window of that title, waited for up to 10 s.
HWND FindTopLevel(const std::wstring& title) {
    for (int tries = 0; tries < 200; ++tries) {
        if (HWND found = ::FindWindowW(nullptr, title.c_str()))
            return found;
        ::Sleep(50);
    }
    return nullptr;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

int Console(const std::wstring& title, const std::wstring& mainTitle) {
    HWND console = FindTopLevel(title);
    HWND main = FindTopLevel(mainTitle);
    if (!console || !main) {
        std::printf("not found\n");
        return 1;
    }
    RECT at{};
    RECT mainAt{};
    RECT overlap{};
    ::GetWindowRect(console, &at);
    ::GetWindowRect(main, &mainAt);
    // Beside: touching a side but for a gap of a few pixels, edges aligned.
    auto within = [](LONG from, LONG to) { return to - from >= 0 && to - from <= 32; };
    const bool apart = !::IntersectRect(&overlap, &at, &mainAt);
    const wchar_t* side = !apart                                                    ? L"no"
                          : at.top == mainAt.top && within(mainAt.right, at.left)   ? L"right"
                          : at.top == mainAt.top && within(at.right, mainAt.left)   ? L"left"
                          : at.left == mainAt.left && within(mainAt.bottom, at.top) ? L"below"
                                                                                    : L"no";
    Say("beside", side);
    std::printf("console at: %ld %ld %ld %ld\nmain at: %ld %ld %ld %ld\n", at.left, at.top,
                at.right, at.bottom, mainAt.left, mainAt.top, mainAt.right, mainAt.bottom);
    const std::vector<HWND> children = Children(console);
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (ClassOf(children[i]) != L"ComboBox")
            continue;
        if (i > 0 && ClassOf(children[i - 1]) == L"Static")
            Say("label", TextOf(children[i - 1]));
        const auto count = ::SendMessageW(children[i], CB_GETCOUNT, 0, 0);
        std::wstring items;
        for (LRESULT item = 0; item < count; ++item) {
            wchar_t text[64] = {};
            ::SendMessageW(children[i], CB_GETLBTEXT, static_cast<WPARAM>(item),
                           reinterpret_cast<LPARAM>(text));
            items += (item ? L"," : L"") + std::wstring(text);
        }
        Say("items", items);
    }
    return 0;
}

int Click(const std::wstring& title, const std::wstring& button) {
    HWND window = FindTopLevel(title);
    for (HWND child : window ? Children(window) : std::vector<HWND>{}) {
        if (ClassOf(child) == L"Button" && TextOf(child) == button) {
            ::PostMessageW(child, BM_CLICK, 0, 0);
            return 0;
        }
    }
    std::printf("not found\n");
    return 1;
}

int Dialog(const std::wstring& title) {
    HWND dialog = nullptr;
    for (int tries = 0; tries < 200 && !dialog; ++tries) {
        HWND found = ::FindWindowW(L"#32770", title.c_str());
        if (found && ::IsWindowVisible(found))
            dialog = found;
        else
            ::Sleep(50);
    }
    if (!dialog) {
        std::printf("not found\n");
        return 1;
    }
    // The file dialog's type list is cmb1.
    constexpr int kFileTypes = 0x470;
    for (HWND child : Children(dialog)) {
        if (ClassOf(child) == L"Static" && !TextOf(child).empty() && ::IsWindowVisible(child))
            Say("text", TextOf(child));
        if (::GetDlgCtrlID(child) == kFileTypes)
            Say("file types", TextOf(child));
    }
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"console" && argc == 4)
        return Console(argv[2], argv[3]);
    if (command == L"click" && argc == 4)
        return Click(argv[2], argv[3]);
    if (command == L"dialog" && argc == 3)
        return Dialog(argv[2]);
    std::fprintf(stderr,
                 "usage: window_probe console TITLE MAIN_TITLE | click TITLE BUTTON | dialog "
                 "TITLE\n");
    return 2;
}
