// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's behaviour, with no toolkit: the operator's session (the
// choices, the port map, whether a file is known, whether a download runs,
// the Alt key and the cancel request), the settings file, the commands and
// keys, the close path and the Operator its downloads report to. A view
// (window_view.h) shows what it says and calls its handlers for what the
// operator does.
//
// Every handler runs on the UI thread, often nested inside a download's
// event pump, and never throws: an error escaping one goes to the view's
// error box (or to stderr once a signal ends the program) and skips the
// rest of that handler only.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "base/refusal.h"
#include "base/speed.h"
#include "engine/build_watch.h"
#include "engine/download.h"
#include "engine/operator.h"
#include "serial/serial_port.h"
#include "settings/job_resolver.h"
#include "settings/port_map.h"
#include "settings/settings_file.h"
#include "settings/setup.h"
#include "window/window_console.h"
#include "window/window_view.h"

namespace tervolt::window {

// The application's title: its task-bar entry and the error box's caption.
inline constexpr char kApplicationTitle[] = "Tervolt";

// The keys the window acts on, by their virtual-key codes; every other key
// is Other. A view maps its toolkit's keys to these (AltGr counts as Alt).
enum class Key {
    Other = 0,
    Alt = 18,
    Escape = 27,
    F2 = 113,
    F4 = 115,
    F6 = 117,  // the console (Terminal)
    F10 = 121,
};

// What the close request's answer means for the view.
enum class CloseAnswer {
    Stay,   // the close was refused (the settings could not be saved)
    Later,  // allowed, but a download is still on the stack: the core asks
            // again through RequestClose once it has returned
    Close,  // the window may go now
};

// The box text the system writes with "\n\r" (and once "\r\n"), with each
// such pair and each lone CR or LF made one "\n".
std::string BoxLines(const std::string& text);

// The error box's text for an error that escaped a handler: its message,
// with the "." rule applied.
std::string ErrorMessage(const std::exception_ptr& error);

// Whether a regular file is at `path`, after symbolic links, by the same
// look the settings and the download take (base/shared_read_file.h).
bool IsRegularFile(const std::string& path);
// `path` made absolute against the working directory, with "." and ".."
// taken out, by the system's rules (base/system_path.h).
std::string AbsolutePath(const std::string& path);

class WindowCore : public Operator {
public:
    struct Options {
        // Where the settings file is: ProgramDirFromCwd() when empty.
        std::string programDir;
        // The ports the machine has, asked when the port list's tooltips
        // are made and when a download resolves a port name.
        PortFinder findPorts;
        // The port downloads go through: the system's when null.
        std::unique_ptr<SerialPort> port;
    };

    WindowCore(WindowView& view, Options options);
    ~WindowCore() override;
    WindowCore(const WindowCore&) = delete;
    WindowCore& operator=(const WindowCore&) = delete;

    // The window's creation, once its controls are there: the caption, the
    // settings loaded and checked into the lists, the EEPROM box and the
    // file name, the port tooltips. A settings file that could not be read
    // is told in the error box once the window is filled.
    void Start();

    // Takes `path` as the HEX file, as a choice made with Search would; a
    // path that names no regular file is kept but not valid for Write.
    void ChooseFile(const std::string& path);

    // The operator's actions.
    void OnSearchClicked();
    void OnWriteClicked();
    void OnCancelClicked();
    void OnPortChosen(int index);
    void OnSpeedChosen(int index);
    void OnEepromClicked(bool ticked);
    void OnResetTimeout();
    void OnKeyDown(Key key);
    void OnKeyUp(Key key);
    // Serial ports came or went: the port tooltips are made anew.
    void OnPortsChanged();
    // Every request to close the window: title-bar button, system menu,
    // Alt+F4, F10, the session's shutdown query.
    CloseAnswer OnCloseRequest();

    // The console on the port. The Terminal command (its button and F6)
    // opens it on the chosen port at the console's speed; during a download
    // it opens once the download has returned.
    void OnTerminalClicked();
    // The pane closed by the operator: the console ends and the port closes.
    void OnConsoleClosed();
    // The send line sent, followed by CR as Enter on a terminal sends it.
    void OnConsoleSend();
    void OnConsoleClear();
    // The text shown so far (up to the kept bound) written to a chosen file.
    void OnConsoleSaveAs();
    // Any of the pane's choices changed: all of them, as the pane has them,
    // the speed as typed.
    void OnConsoleChoices(const ConsoleChoices& choices);
    // The console's poll timer: what came on the port shown, and, with
    // "Write again when the file changes" on, a new build of the file
    // written as Write would write it.
    void OnConsoleTick();

    // The end of the program asked for from outside (a signal): one attempt
    // to save, a refusal told on stderr since nobody may be there to answer
    // a box, every box and dialog closed, and the window asked to close; it
    // goes as soon as a download still running has returned.
    void EndBySignal();

    // The session, for views, tests and the benchmark to look at.
    const Setup& Choices() const { return setup_; }
    const PortMap& Ports() const { return ports_; }
    bool FileValid() const { return fileValid_; }
    bool Busy() const { return busy_; }
    bool AltHeld() const { return altHeld_; }
    bool Ending() const { return ending_; }
    // How the last Write command ended.
    RunOutcome LastOutcome() const { return lastOutcome_; }
    // The port the downloads go through, for tests.
    SerialPort& Port() { return download_.Port(); }
    const ConsoleSetup& ConsoleSettings() const { return consoleSetup_; }
    const WindowConsole& Console() const { return console_; }

    // Operator.
    void ShowBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested_; }
    void ForgetCancel() override { cancelRequested_ = false; }
    bool EepromOn() override { return eepromTicked_; }

private:
    void Load();
    void ShowPortDevices();
    void SearchFile();
    FileDialogRequest DialogRequest() const;
    // The Write command: refuses without a known file, does nothing while a
    // download runs, otherwise downloads Setup.file.
    void WriteCommand();
    // One download under Busy, unless one runs already.
    void RunDownload();
    // The current choices resolved and downloaded, or refused as an open.
    RunOutcome DownloadChoices();
    // The console on the port the download has open, or on the chosen port
    // opened for it; boxes tell what stops it, and the pane closes then.
    void OpenConsole();
    // The console attached to the chosen port: false, told in a box when
    // there is one for it, when that cannot be.
    bool AttachConsole();
    // The console's speed: Monitor= when it is a speed, else the download's.
    std::uint32_t ConsoleBaud(unsigned downloadBaud) const;
    // Before a download: the console stops reading, and its port is handed
    // over when the download goes to the same device (closed otherwise).
    void HandOverConsole(const DownloadJob& job);
    // After a download: the console reads again when it was open or is to
    // open after "All OK !".
    void ResumeConsole(RunOutcome outcome);
    // The pane hidden and the console ended, its watch with it: a build
    // that lands while it is closed is not written when it opens again.
    void CloseConsole();
    // The watch of the chosen file kept while the console is open and
    // "Write again when the file changes" is on, and dropped otherwise; a
    // new one takes the file as it is now for what was written.
    void KeepBuildWatch();
    // A new build that has settled: the same content and a refused file
    // told in the pane, anything else written as Write writes.
    void WriteNewBuild();
    // Cancel, save, port closed: throws when the save is refused.
    void PrepareToClose();
    // Writes the settings; a refusal is remembered with the choices then
    // made, and thrown on.
    void SaveSettings();

    // Runs one handler under the application's default error handling, then
    // finishes a close that had to wait for a download to return.
    template <class Handler>
    void Handle(Handler&& handler) noexcept;
    void TellError(const std::exception_ptr& error) noexcept;
    // A handler's refusal, told as an error escaping it would be.
    void TellRefusal(const Refusal& refusal) noexcept;
    void ShowError(const std::string& text);
    void FinishDeferredClose() noexcept;

    WindowView& view_;
    PortFinder findPorts_;
    std::string programDir_;

    // The operator's session; the flags all false at start.
    Setup setup_;
    PortMap ports_;
    bool fileValid_ = false;
    bool busy_ = false;
    bool cancelRequested_ = false;
    bool altHeld_ = false;
    bool eepromTicked_ = false;
    bool timerRunning_ = false;
    RunOutcome lastOutcome_ = RunOutcome::None;

    Download download_;
    std::unique_ptr<SettingsFile> settings_;
    // A close was allowed while a download ran; the window goes when the
    // download has returned.
    bool closeDeferred_ = false;
    // The choices whose save was refused, until one succeeds.
    std::optional<Setup> refusedSetup_;
    // EndBySignal has run: the save was tried, nothing waits for an answer.
    bool ending_ = false;

    ConsoleSetup consoleSetup_;  // Monitor= as the file keeps it: the text typed
    Speed consoleSpeed_;         // that text read; no speed: the download's
    ConsoleChoices consoleChoices_;
    WindowConsole console_;
    // The device the console reads, while the download's port is open for it.
    std::string consoleDevice_;
    // The console is to read after the download now running.
    bool consoleAfterRun_ = false;
    // The chosen file watched for a new build, while the console is open
    // with "Write again when the file changes" on.
    std::optional<BuildWatch> buildWatch_;
    // Boxes and dialogs of the view's open now, each with its own loop.
    int modals_ = 0;
};

}  // namespace tervolt::window
