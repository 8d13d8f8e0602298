// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window core needs of a toolkit: the few things it shows and asks
// of the operator. The Qt window and the Win32 window each implement it;
// the core holds every rule, the view only carries them out.
//
// Contract for every view:
// - All calls come from the one UI thread, often nested inside a download
//   that runs in a command's handler.
// - A setter never calls back into the core: a list chosen, a box ticked or
//   a text set by the core is not an operator's action.
// - PumpEvents and WaitForEvents run the toolkit's pending events, and
//   their handlers call back into the core (cancel, choices, keys, close);
//   nothing else does.
// - Texts are UTF-8. File names are the system's bytes, as the settings
//   file and the command line give them: on Linux any bytes, so a view
//   turns them into text only to show them.
// - A view's calls do not throw, except ChooseHexFile when its dialog
//   cannot be had; the core catches that like any error in a handler.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervolt::window {

// The controls whose enabled state the core decides.
enum class Control {
    FileName,  // display only
    Search,
    PortList,
    SpeedList,
    Eeprom,
    Info,  // display only
    Write,
    Cancel,
};

// The two drop-down lists.
enum class List {
    Port,   // "COM1" .. "COM6"
    Speed,  // "2400" .. "56000"
};

// What the file dialog is opened with.
struct FileDialogRequest {
    // Bytes of an existing directory to open in.
    std::string directory;
    // Bytes of the name preselected in it: the name part of the file chosen
    // so far, which may be empty.
    std::string fileName;
    // One filter entry, description and pattern as the system words them.
    std::string filterDescription;
    std::string filterPattern;
};

// The console's choices as its pane shows them.
struct ConsoleChoices {
    std::string speed;           // the console's speed in Bd; empty: the download's
    bool afterWriting = false;   // "Terminal after writing"
    bool writeOnChange = false;  // "Write again when the file changes"
    bool hex = false;            // hex rows in place of text
    bool timestamps = false;     // a time stamp at each line start
};

class WindowView {
public:
    virtual ~WindowView() = default;

    // The window's caption.
    virtual void SetTitle(const std::string& text) = 0;
    // Replaces the text of the Info field.
    virtual void SetInfo(const std::string& text) = 0;
    // Sets the progress bar, 0 to 100.
    virtual void SetProgress(int percent) = 0;
    // The file name field: the name part of the chosen file, as bytes.
    virtual void SetFileName(const std::string& nameBytes) = 0;

    // A list's items, in order; replaces any there were.
    virtual void SetListItems(List list, std::span<const std::string> items) = 0;
    // Selects item `index` of a list.
    virtual void SetListChoice(List list, int index) = 0;
    // One tooltip per item of the port list, in order: what each port name
    // leads to now. The closed list shows the chosen item's.
    virtual void SetPortTooltips(std::span<const std::string> tooltips) = 0;
    // Ticks or clears the EEPROM box.
    virtual void SetEepromTicked(bool ticked) = 0;
    virtual void Enable(Control control, bool enabled) = 0;

    // A modal box with `text`, the caption "Tervolt 1.07" (kWindowTitle),
    // one OK button and no icon; returns when it is dismissed. The text is
    // as the system writes it, with "\n\r" or "\r\n" for a line break
    // (BoxLines in window_core.h renders it).
    virtual void ShowMessageBox(const std::string& text) = 0;
    // The application's error box: `text`, the caption "Tervolt"
    // (kApplicationTitle), an error icon and one OK button; returns when it
    // is dismissed.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // The modal file-open dialog for one existing file. Returns the bytes of
    // the chosen full path, an empty path when a choice was made that the
    // view could not take over, and nothing when the dialog was cancelled.
    virtual std::optional<std::string> ChooseHexFile(const FileDialogRequest& request) = 0;
    // Every box, dialog and open list of the window closed as if cancelled:
    // the program is to end and nobody may be there to answer them.
    virtual void CloseModals() = 0;

    // The system's default sound.
    virtual void Beep() = 0;
    // Runs every toolkit event now waiting, then returns.
    virtual void PumpEvents() = 0;
    // Waits for at least one event and runs every event then waiting.
    virtual void WaitForEvents() = 0;

    // Starts the window's one-shot reset timer, which calls the core's
    // OnResetTimeout when it fires. False when no timer can be had.
    virtual bool StartResetTimer(std::chrono::milliseconds interval) = 0;
    virtual void StopResetTimer() = 0;

    // Asks the window to close, as its title-bar button does: the view
    // answers it through the core's OnCloseRequest, now or from its event
    // loop, and goes only when that allows it.
    virtual void RequestClose() = 0;

    // The console on the port: a pane, or a window of its own, shown only
    // while the console is open, so the main window stays as it is when the
    // console is not used. A view without one keeps these defaults:
    // StartConsoleTimer says false, and the core never opens the console.
    //
    // Shows or hides the pane; `title` names the port and speed.
    virtual void ShowConsole(bool /*shown*/, const std::string& /*title*/) {}
    // The pane's choices as the core has them now.
    virtual void SetConsoleChoices(const ConsoleChoices& /*choices*/) {}
    // Appends display text (UTF-8 or any bytes). The view may hold it and
    // show it in batches, and keeps a bounded scroll-back, dropping the
    // oldest text.
    virtual void AppendConsole(const std::string& /*text*/) {}
    virtual void ClearConsole() {}
    // The send line's text, and the line emptied.
    virtual std::string TakeConsoleLine() { return {}; }
    // The send line and its button take lines or are greyed out: a console
    // whose device went away has nowhere to send them.
    virtual void EnableConsoleSend(bool /*enabled*/) {}
    // The modal save-as dialog: the bytes of the chosen path, or nothing
    // when it was cancelled.
    virtual std::optional<std::string> ChooseConsoleSaveFile(const std::string& /*name*/) {
        return std::nullopt;
    }
    // The console's repeating poll timer: each tick calls the core's
    // OnConsoleTick. False when no timer can be had (or there is no pane).
    virtual bool StartConsoleTimer(std::chrono::milliseconds /*interval*/) { return false; }
    virtual void StopConsoleTimer() {}
};

}  // namespace tervolt::window
