// SPDX-License-Identifier: GPL-2.0-or-later
// The window's messages handed to the core: buttons, lists, the EEPROM box,
// the reset timer, keys before the focused control (in the message loop and
// in the download's pump alike), closing, DPI changes and ports that come or
// go.

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include "win32/main_window.h"
#include "win32/wide_text.h"

namespace tervolt::win32 {
namespace {

window::Key ToKey(WPARAM virtualKey) {
    switch (virtualKey) {
        case VK_MENU:
            return window::Key::Alt;
        case VK_ESCAPE:
            return window::Key::Escape;
        case VK_F2:
            return window::Key::F2;
        case VK_F4:
            return window::Key::F4;
        case VK_F6:
            return window::Key::F6;
        case VK_F10:
            return window::Key::F10;
        default:
            return window::Key::Other;
    }
}

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP ||
           message == WM_SYSKEYUP;
}

bool IsComboBox(HWND hwnd) {
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    return ::lstrcmpiW(name, L"ComboBox") == 0;
}

}  // namespace

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* mainWindow = static_cast<MainWindow*>(create->lpCreateParams);
        mainWindow->window_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mainWindow));
    }
    auto* mainWindow = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!mainWindow)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return mainWindow->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kResetTimerId) {
                core_.OnResetTimeout();
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            // A tap of Alt or F10 alone would put the window into the
            // system menu's keyboard mode, whose own loop keeps the next
            // keys from the window; Alt+Space still opens the menu.
            if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0)
                return 0;
            break;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_QUERYENDSESSION:
            // Windows asks before it shuts down: a refused save says no.
            return core_.OnCloseRequest() != window::CloseAnswer::Stay;
        case WM_ACTIVATE:
            // The focus goes back to the control that had it.
            if (LOWORD(wParam) == WA_INACTIVE) {
                lastFocus_ = ::GetFocus();
            } else if (lastFocus_ && ::IsChild(window_, lastFocus_)) {
                ::SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            Layout(HIWORD(wParam));
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED:
            Restyle(message, wParam, lParam);
            return 0;
        case WM_DEVICECHANGE:
            if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
                const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
                if (header && header->dbch_devicetype == DBT_DEVTYP_PORT)
                    core_.OnPortsChanged();
            }
            return TRUE;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == tooltip_ && header->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                info->lpszText = shownTooltip_.data();
                return 0;
            }
            break;
        }
        case WM_DESTROY:
            closed_ = true;
            ::KillTimer(window_, kResetTimerId);
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
        case kSearchId:
            if (code == BN_CLICKED)
                core_.OnSearchClicked();
            break;
        case kWriteId:
            if (code == BN_CLICKED)
                core_.OnWriteClicked();
            break;
        case kCancelId:
            if (code == BN_CLICKED)
                core_.OnCancelClicked();
            break;
        case kEepromId:
            // Only the operator's clicks: the core's BM_SETCHECK sends none.
            if (code == BN_CLICKED)
                core_.OnEepromClicked(::SendMessageW(eepromBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
            break;
        case kPortListId:
            // Only the operator's choice: CB_SETCURSEL sends no CBN_SELCHANGE.
            if (code == CBN_SELCHANGE) {
                ShowChosenPortTooltip();
                core_.OnPortChosen(static_cast<int>(::SendMessageW(portList_, CB_GETCURSEL, 0, 0)));
            }
            break;
        case kSpeedListId:
            if (code == CBN_SELCHANGE)
                core_.OnSpeedChosen(
                    static_cast<int>(::SendMessageW(speedList_, CB_GETCURSEL, 0, 0)));
            break;
        default:
            break;
    }
}

void MainWindow::OnClose() {
    // Stays open unless the core allows the close now; when a download is
    // still on the stack the core asks again once it has returned.
    if (closed_ || core_.OnCloseRequest() != window::CloseAnswer::Close)
        return;
    ::DestroyWindow(window_);
}

void MainWindow::RequestClose() {
    // Through the queue, as the title-bar button's close comes: the core's
    // handler that asked returns first.
    if (!closed_)
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

bool MainWindow::KeyIsForCore(const MSG& message) const {
    // The window's keys: those sent to it or to one of its controls (a
    // list's edit part and drop-down included), not to a box or dialog.
    // A modal box runs a loop of its own and disables the window meanwhile.
    return !closed_ && IsKeyMessage(message.message) && message.hwnd &&
           ::IsWindowEnabled(window_) &&
           (message.hwnd == window_ || ::IsChild(window_, message.hwnd) ||
            ::GetAncestor(message.hwnd, GA_ROOTOWNER) == window_);
}

bool MainWindow::TakeKey(const MSG& message) {
    const window::Key key = ToKey(message.wParam);
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (down) {
        core_.OnKeyDown(key);
    } else {
        core_.OnKeyUp(key);
    }
    // Not swallowed: the focused control and the system see the key too.
    // Except F4 on a list, which opens it: here F4 writes, and a list opened
    // behind a download's back would stay open over it. Alt+F4 still goes
    // on to the system.
    return down && key == window::Key::F4 && message.message == WM_KEYDOWN &&
           (IsComboBox(message.hwnd) || IsComboBox(::GetParent(message.hwnd)));
}

void MainWindow::Deliver(MSG& message) {
    if (KeyIsForCore(message)) {
        if (TakeKey(message))
            return;
        // The core's handler may have closed the window meanwhile.
        if (closed_)
            return;
    }
    if (!closed_ && ::IsDialogMessageW(window_, &message))
        return;
    if (!closed_ && console_.TakeDialogMessage(message))
        return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

void MainWindow::RunPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the loop in Run, once the download has returned.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Deliver(message);
    }
}

void MainWindow::PumpEvents() {
    RunPending();
}

void MainWindow::WaitForEvents() {
    // Sleeps until a message comes (the reset timer's at the latest), then
    // runs every one waiting; the window stays alive meanwhile.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    RunPending();
}

bool MainWindow::StartResetTimer(std::chrono::milliseconds interval) {
    if (closed_)
        return false;
    return ::SetTimer(window_, kResetTimerId, static_cast<UINT>(interval.count()), nullptr) != 0;
}

void MainWindow::StopResetTimer() {
    if (!closed_)
        ::KillTimer(window_, kResetTimerId);
}

}  // namespace tervolt::win32
