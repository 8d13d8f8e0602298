// SPDX-License-Identifier: GPL-2.0-or-later
// What the core shows, carried by the window's controls: texts, lists,
// tooltips, boxes, the file dialog and the beep.

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "base/system_path_win32.h"
#include "base/version.h"
#include "win32/main_window.h"
#include "win32/wide_text.h"

namespace tervolt::win32 {
namespace {

// Room for the longest path Windows gives out through this dialog.
constexpr std::size_t kPathRoom = 32768;

// The dialog's filter: "description\0pattern\0\0", the pattern without the
// blank the system's wording puts before it.
std::wstring Filter(const window::FileDialogRequest& request) {
    std::wstring pattern = Wide(request.filterPattern);
    pattern.erase(0, pattern.find_first_not_of(L' '));
    std::wstring filter = Wide(request.filterDescription);
    filter += L'\0';
    filter += pattern;
    filter += L'\0';
    filter += L'\0';
    return filter;
}

BOOL CALLBACK CloseBox(HWND hwnd, LPARAM) {
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    // Boxes and the file dialog are of the dialog class.
    if (::lstrcmpW(name, L"#32770") == 0)
        ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

}  // namespace

void MainWindow::SetTitle(const std::string& text) {
    ::SetWindowTextW(window_, Wide(text).c_str());
}

void MainWindow::SetInfo(const std::string& text) {
    ::SetWindowTextW(infoEdit_, Wide(text).c_str());
    // Shown at once: a download sets it between pumps.
    ::UpdateWindow(infoEdit_);
    // Told to assistive technology: the field's value changed, and as an
    // alert, since a result ("All OK !", "Wrong writing !") is read out.
    ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, infoEdit_, OBJID_CLIENT, CHILDID_SELF);
    ::NotifyWinEvent(EVENT_SYSTEM_ALERT, infoEdit_, OBJID_CLIENT, CHILDID_SELF);
}

void MainWindow::SetProgress(int percent) {
    ::SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
}

void MainWindow::SetFileName(const std::string& name) {
    ::SetWindowTextW(fileEdit_, base::WideName(name).c_str());
}

HWND MainWindow::List(window::List list) const {
    return list == window::List::Port ? portList_ : speedList_;
}

void MainWindow::SetListItems(window::List list, std::span<const std::string> items) {
    HWND box = List(list);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        const std::wstring text = Wide(item);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

void MainWindow::SetListChoice(window::List list, int index) {
    ::SendMessageW(List(list), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (list == window::List::Port)
        ShowChosenPortTooltip();
}

void MainWindow::SetPortTooltips(std::span<const std::string> tooltips) {
    portTooltips_.clear();
    for (const std::string& tooltip : tooltips) portTooltips_.push_back(Wide(tooltip));
    ShowChosenPortTooltip();
}

void MainWindow::ShowChosenPortTooltip() {
    // The closed list shows the tooltip of the port chosen.
    const auto index = ::SendMessageW(portList_, CB_GETCURSEL, 0, 0);
    shownTooltip_ = index >= 0 && static_cast<std::size_t>(index) < portTooltips_.size()
                        ? portTooltips_[static_cast<std::size_t>(index)]
                        : std::wstring();
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(portList_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::SetEepromTicked(bool ticked) {
    ::SendMessageW(eepromBox_, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

HWND MainWindow::Control(window::Control control) const {
    switch (control) {
        case window::Control::FileName:
            return fileEdit_;
        case window::Control::Search:
            return searchButton_;
        case window::Control::PortList:
            return portList_;
        case window::Control::SpeedList:
            return speedList_;
        case window::Control::Eeprom:
            return eepromBox_;
        case window::Control::Info:
            return infoEdit_;
        case window::Control::Write:
            return writeButton_;
        case window::Control::Cancel:
            return cancelButton_;
    }
    return nullptr;
}

void MainWindow::Enable(window::Control control, bool enabled) {
    // The display fields take no input either way, and a disabled static
    // would grey out what the operator follows.
    if (control == window::Control::FileName || control == window::Control::Info)
        return;
    if (HWND hwnd = Control(control))
        ::EnableWindow(hwnd, enabled);
}

void MainWindow::AnnounceBox() {
    // A box is about to take the focus: an alert, so that a screen reader
    // reads it even when its own dialog event is missed.
    if (!closed_)
        ::NotifyWinEvent(EVENT_SYSTEM_ALERT, window_, OBJID_CLIENT, CHILDID_SELF);
}

void MainWindow::ShowMessageBox(const std::string& text) {
    AnnounceBox();
    // The text with its line breaks as the system writes them.
    ::MessageBoxW(closed_ ? nullptr : window_, Wide(text).c_str(), Wide(base::kWindowTitle).c_str(),
                  MB_OK);
}

void MainWindow::ShowErrorBox(const std::string& text) {
    AnnounceBox();
    ::MessageBoxW(closed_ ? nullptr : window_, Wide(text).c_str(),
                  Wide(window::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::string> MainWindow::ChooseHexFile(const window::FileDialogRequest& request) {
    const std::wstring filter = Filter(request);
    const std::wstring directory = base::WideName(request.directory);
    std::wstring file(kPathRoom, L'\0');
    const std::wstring name = base::WideName(request.fileName);
    std::copy_n(name.begin(), std::min(name.size(), kPathRoom - 1), file.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = closed_ ? nullptr : window_;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(kPathRoom);
    dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
    // The settings file stays where the program started: the dialog must
    // not move the working directory.
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING |
                   OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&dialog)) {
        // Cancelled, or a choice the dialog could not hand over.
        if (::CommDlgExtendedError() == 0)
            return std::nullopt;
        return std::string();
    }
    file.resize(std::wcslen(file.c_str()));
    // A name no text can hold cannot be taken over.
    return base::NameText(file).value_or(std::string());
}

void MainWindow::CloseModals() {
    ::EnumThreadWindows(::GetCurrentThreadId(), &CloseBox, 0);
    ::SendMessageW(portList_, CB_SHOWDROPDOWN, FALSE, 0);
    ::SendMessageW(speedList_, CB_SHOWDROPDOWN, FALSE, 0);
}

void MainWindow::Beep() {
    ::MessageBeep(MB_OK);
}

// The console's window carries the console's calls.

void MainWindow::ShowConsole(bool shown, const std::string& title) {
    console_.ShowPane(shown, title);
}

void MainWindow::SetConsoleChoices(const window::ConsoleChoices& choices) {
    console_.SetChoices(choices);
}

void MainWindow::AppendConsole(const std::string& text) {
    console_.Append(text);
}

void MainWindow::ClearConsole() {
    console_.Clear();
}

std::string MainWindow::TakeConsoleLine() {
    return console_.TakeLine();
}

void MainWindow::EnableConsoleSend(bool enabled) {
    console_.EnableSend(enabled);
}

std::optional<std::string> MainWindow::ChooseConsoleSaveFile(const std::string& name) {
    return console_.ChooseSaveFile(name);
}

bool MainWindow::StartConsoleTimer(std::chrono::milliseconds interval) {
    return !closed_ && console_.StartPolling(interval);
}

void MainWindow::StopConsoleTimer() {
    console_.StopPolling();
}

}  // namespace tervolt::win32
