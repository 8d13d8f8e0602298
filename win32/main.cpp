// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt.exe: writes an Intel HEX file into a PIC through its serial
// bootloader, from one small window. A HEX file named on the command line
// is taken as chosen. The .hex association starts it as
// `tervolt.exe --settings-in-documents FILE`: Explorer starts a program in
// the file's folder, where tervolt.ini would be a new one beside each HEX
// file (or none at all in a folder that cannot be written), so the window
// then keeps its settings in the user's Documents, where the Start-menu
// entry starts it. Every other start keeps the folder it was started in.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "base/system_path_win32.h"
#include "win32/main_window.h"

namespace {

constexpr wchar_t kSettingsInDocuments[] = L"--settings-in-documents";

std::vector<std::wstring> Arguments() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::wstring> words(arguments + 1, arguments + count);
    ::LocalFree(arguments);
    return words;
}

// The user's Documents folder (made when missing) becomes the working
// folder; where there is none, the folder stays as it was.
void StartInDocuments() {
    wchar_t documents[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                     SHGFP_TYPE_CURRENT, documents)))
        ::SetCurrentDirectoryW(documents);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    std::vector<std::wstring> arguments = Arguments();
    if (!arguments.empty() && arguments.front() == kSettingsInDocuments) {
        arguments.erase(arguments.begin());
        StartInDocuments();
    }
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);
    tervolt::win32::MainWindow mainWindow(instance);
    if (!arguments.empty() && !arguments.front().empty()) {
        // A name no text can hold cannot be taken over.
        if (const auto file = tervolt::base::NameText(arguments.front()))
            mainWindow.ChooseFile(*file);
    }
    return mainWindow.Run(show);
}
