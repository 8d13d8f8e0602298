// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console in plain Win32: a top-level window of its own, owned by the
// main window, so that the main window keeps its fixed size and contents.
// A fixed-width read-only edit box with a bounded scroll-back, fed in
// batches so that a fast stream costs one redraw per batch and not one per
// read; a send line, Clear, Save as, the speed list and the console's
// choices, "Write again when the file changes" on a row of its own. Every rule is the core's; the
// window only shows.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "window/console_batch.h"
#include "window/window_core.h"

namespace tervolt::win32 {

class ConsoleWindow {
public:
    ConsoleWindow(window::WindowCore& core, HINSTANCE instance);
    ~ConsoleWindow();
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    // Made hidden, owned by `owner`, before the core starts.
    void Create(HWND owner);

    void ShowPane(bool shown, const std::string& title);
    void SetChoices(const window::ConsoleChoices& choices);
    void Append(const std::string& text);
    void Clear();
    std::string TakeLine();
    void EnableSend(bool enabled);
    std::optional<std::string> ChooseSaveFile(const std::string& name);
    bool StartPolling(std::chrono::milliseconds interval);
    void StopPolling();

    // The window's tab, Enter and mnemonic handling for a message meant
    // for it; true when it took the message.
    bool TakeDialogMessage(MSG& message);

private:
    static constexpr int kTextId = 201;
    static constexpr int kLineId = 202;
    static constexpr int kSendId = 203;
    static constexpr int kClearId = 204;
    static constexpr int kSaveAsId = 205;
    static constexpr int kSpeedId = 206;
    static constexpr int kAfterWritingId = 207;
    static constexpr int kHexId = 208;
    static constexpr int kTimestampsId = 209;
    static constexpr int kWriteOnChangeId = 210;
    static constexpr UINT_PTR kPollTimerId = 1;
    static constexpr UINT_PTR kBatchTimerId = 2;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    // A hidden label that names the control made after it.
    void Label(const wchar_t* text);
    // Beside the main window, where the screen has room for it.
    void PlaceBesideOwner();
    void Layout();
    void OnCommand(int id, int code);
    void ChoicesChanged(const std::wstring& speed);
    std::wstring SpeedText() const;
    void FlushBatch();

    window::WindowCore& core_;
    HINSTANCE instance_;
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    HWND text_ = nullptr;
    HWND line_ = nullptr;
    HWND send_ = nullptr;
    HWND clear_ = nullptr;
    HWND saveAs_ = nullptr;
    HWND speedLabel_ = nullptr;
    HWND speed_ = nullptr;
    HWND afterWriting_ = nullptr;
    HWND hex_ = nullptr;
    HWND timestamps_ = nullptr;
    HWND writeOnChange_ = nullptr;
    HFONT fixedFont_ = nullptr;
    // The control that had the focus when the window was last deactivated.
    HWND lastFocus_ = nullptr;

    window::ConsoleBatch batch_;
    // The last text ended in CR: an LF that follows belongs to it.
    bool afterCr_ = false;
    // Choices set by the core are not the operator's.
    bool settingChoices_ = false;
    // Placed beside the main window when first shown.
    bool placed_ = false;
};

}  // namespace tervolt::win32
