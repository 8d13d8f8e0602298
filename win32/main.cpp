// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt.exe: writes an Intel HEX file into a PIC through its serial
// bootloader, from one small window. A HEX file named on the command line
// (as Explorer does for an associated file) is taken as chosen.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "base/system_path_win32.h"
#include "win32/main_form.h"

namespace {

// The HEX file named on the command line, as the program's text for it.
std::optional<std::string> HexFileArgument() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return std::nullopt;
    std::optional<std::string> file;
    if (count >= 2 && arguments[1][0] != L'\0')
        file = tervolt::NameText(arguments[1]);
    ::LocalFree(arguments);
    return file;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);
    tervolt::win32::TMainForm form(instance);
    if (const auto file = HexFileArgument())
        form.ChooseFile(*file);
    return form.Run(show);
}
