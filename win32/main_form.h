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

class TMainForm : public window::WindowView {
public:
    static constexpr int kClientWidth = 278;
    static constexpr int kClientHeight = 254;

    explicit TMainForm(HINSTANCE instance);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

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
    void ShowChosenPortTooltip();

    // One message out of the queue: a key goes to the core first, then to
    // the window's tab handling, then to the control it was meant for.
    void Deliver(MSG& message);
    // Whether the key message is the core's to see and pass on or swallow.
    bool KeyIsForm(const MSG& message) const;
    bool TakeKey(const MSG& message);
    void RunPending();

    HWND Control(window::Control control) const;
    HWND List(window::List list) const;

    HINSTANCE instance_;
    HWND form_ = nullptr;
    HWND creditLabel_ = nullptr;    // Label1
    HWND fileLabel_ = nullptr;      // Label2
    HWND portLabel_ = nullptr;      // Label3
    HWND infoLabel_ = nullptr;      // Label4
    HWND baudLabel_ = nullptr;      // Label5
    HWND webLabel_ = nullptr;       // Label6
    HWND freewareLabel_ = nullptr;  // Label7
    HWND fileEdit_ = nullptr;       // Edit1
    HWND infoEdit_ = nullptr;       // Edit2
    HWND searchButton_ = nullptr;   // Button1
    HWND writeButton_ = nullptr;    // Button2
    HWND cancelButton_ = nullptr;   // Button3
    HWND speedList_ = nullptr;      // ComboBox1
    HWND portList_ = nullptr;       // ComboBox2
    HWND eepromBox_ = nullptr;      // CheckBox1
    HWND progressBar_ = nullptr;    // ProgressBar1
    HWND topBevel_ = nullptr;       // Bevel1
    HWND bottomBevel_ = nullptr;    // Bevel2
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
    TConsoleWindow console_;

    // The behaviour; it calls back into this view from its handlers, so it
    // is made last and goes first.
    window::WindowCore core_;
};

}  // namespace tervolt::win32
