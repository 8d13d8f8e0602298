// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one window in plain Win32: a view of the window core, which
// holds the operator's session and every rule of the commands, keys and
// closing. What stays here is Win32's own: the controls as child windows at
// the design's places (scaled to the monitor's DPI), the message loop and
// the download's pump, both of which hand every key to the core before the
// focused control sees it, the boxes and the file dialog, the reset pulse's
// timer, and hearing of ports that come or go.

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/console_window.h"
#include "window/window_core.h"
#include "window/window_view.h"

namespace tervolt::win32 {

class MainWindow : public window::WindowView {
public:
    static constexpr int kClientWidth = 278;
    static constexpr int kClientHeight = 254;

    explicit MainWindow(HINSTANCE instance);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Takes `path` as the HEX file, as a choice made with Search would.
    void ChooseFile(const std::string& path) { core_.ChooseFile(path); }

    // Shows the window with the focus on Search and runs its message loop
    // until it has closed; returns the program's exit status.
    int Run(int show);

    // WindowView.
    void SetTitle(const std::string& text) override;
    void SetInfo(const std::string& text) override;
    void SetProgress(int percent) override;
    void SetFileName(const std::string& name) override;
    void SetListItems(window::List list, std::span<const std::string> items) override;
    void SetListChoice(window::List list, int index) override;
    void SetPortTooltips(std::span<const std::string> tooltips) override;
    void SetEepromTicked(bool ticked) override;
    void Enable(window::Control control, bool enabled) override;
    void ShowMessageBox(const std::string& text) override;
    void ShowErrorBox(const std::string& text) override;
    std::optional<std::string> ChooseHexFile(const window::FileDialogRequest& request) override;
    void CloseModals() override;
    void Beep() override;
    void PumpEvents() override;
    void WaitForEvents() override;
    bool StartResetTimer(std::chrono::milliseconds interval) override;
    void StopResetTimer() override;
    void RequestClose() override;
    void ShowConsole(bool shown, const std::string& title) override;
    void SetConsoleChoices(const window::ConsoleChoices& choices) override;
    void AppendConsole(const std::string& text) override;
    void ClearConsole() override;
    std::string TakeConsoleLine() override;
    void EnableConsoleSend(bool enabled) override;
    std::optional<std::string> ChooseConsoleSaveFile(const std::string& name) override;
    bool StartConsoleTimer(std::chrono::milliseconds interval) override;
    void StopConsoleTimer() override;

private:
    // Control ids, clear of IDOK and IDCANCEL, which the tab handling sends
    // for Enter and Esc.
    static constexpr int kSearchId = 101;
    static constexpr int kPortListId = 102;
    static constexpr int kSpeedListId = 103;
    static constexpr int kEepromId = 104;
    static constexpr int kWriteId = 105;
    static constexpr int kCancelId = 106;
    static constexpr UINT_PTR kResetTimerId = 1;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    // Every control at its place and the window at its size for `dpi`,
    // with the dialog font made anew for it.
    void Layout(UINT dpi);
    HFONT FittingFont(UINT dpi) const;
    void CenterOnWorkArea();
    void OnCommand(int id, int code);
    void OnClose();
    // The system's colours or settings changed: every control drawn anew.
    void Restyle(UINT message, WPARAM wParam, LPARAM lParam);
    void ShowChosenPortTooltip();
    void AnnounceBox();

    // One message out of the queue: a key goes to the core first, then to
    // the window's tab handling, then to the control it was meant for.
    void Deliver(MSG& message);
    // Whether the key message is the core's to see and pass on or swallow.
    bool KeyIsForCore(const MSG& message) const;
    bool TakeKey(const MSG& message);
    void RunPending();

    HWND Control(window::Control control) const;
    HWND List(window::List list) const;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND creditLabel_ = nullptr;
    HWND fileLabel_ = nullptr;
    HWND portLabel_ = nullptr;
    HWND infoLabel_ = nullptr;
    HWND baudLabel_ = nullptr;
    HWND webLabel_ = nullptr;
    HWND freewareLabel_ = nullptr;
    HWND fileEdit_ = nullptr;
    HWND infoEdit_ = nullptr;
    HWND searchButton_ = nullptr;
    HWND writeButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    HWND speedList_ = nullptr;
    HWND portList_ = nullptr;
    HWND eepromBox_ = nullptr;
    HWND progressLabel_ = nullptr;
    HWND progressBar_ = nullptr;
    HWND topSeparator_ = nullptr;
    HWND bottomSeparator_ = nullptr;
    HWND tooltip_ = nullptr;
    HFONT font_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    // The control that had the focus when the window was last deactivated.
    HWND lastFocus_ = nullptr;

    std::vector<std::wstring> portTooltips_;
    std::wstring shownTooltip_;
    // The window is gone; the core may still be returning from a download.
    bool closed_ = false;

    // The console, a window of its own shown while the console is open.
    // Made before the core, which calls it from its first step to its last.
    ConsoleWindow console_;

    // The behaviour; it calls back into this view from its handlers, so it
    // is made last and goes first.
    window::WindowCore core_;
};

}  // namespace tervolt::win32
