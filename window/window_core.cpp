// SPDX-License-Identifier: GPL-2.0-or-later
// The window's handlers: the start, the commands, the lists, the keys with
// the Alt rule, the choice of the HEX file, closing, and the Operator its
// downloads report to.

#include "window/window_core.h"

#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/atomic_file.h"
#include "base/shared_read_file.h"
#include "base/system_path.h"
#include "base/version.h"
#include "engine/file_check.h"
#include "engine/port_setup.h"
#include "engine/run_error.h"
#include "engine/sha256.h"
#include "engine/texts.h"
#include "ports/port_lookup.h"
#include "settings/choices.h"

namespace tervolt::window {
namespace {

namespace fs = std::filesystem;

// The speed as typed, without the blanks around it that a list's edit part
// keeps: " 9600 " is 9600 Bd.
std::string WithoutBlanks(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The dialog's one filter entry, description and pattern as they stand.
constexpr char kFilterDescription[] = "Hex file (*.hex) ";
constexpr char kFilterPattern[] = " *.hex";

bool SameChoices(const Setup& a, const Setup& b) {
    return a.file == b.file && a.port == b.port && a.speed == b.speed && a.eeprom == b.eeprom;
}

// Nobody may be at the screen when a signal ends the program: what a box
// would have said goes to stderr.
void TellOnStderr(const std::string& text) {
    std::cerr << "tervolt: " << text << '\n';
}

// Counts a box or dialog of the view's as open while it runs its own event
// loop, in which the console's timer still ticks.
struct ModalOpen {
    explicit ModalOpen(int& open) : open_(open) { ++open_; }
    ~ModalOpen() { --open_; }
    ModalOpen(const ModalOpen&) = delete;
    ModalOpen& operator=(const ModalOpen&) = delete;

private:
    int& open_;
};

template <std::size_t N>
std::vector<std::string> Items(const std::array<std::string_view, N>& choices) {
    return {choices.begin(), choices.end()};
}

bool IsDirectory(const std::string& path) {
    NotRegular why;
    return !path.empty() && !RegularFileAt(path, &why) && why.directory;
}

std::string WorkingDirectory() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? std::string() : PathText(current);
}

}  // namespace

std::string BoxLines(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            lines += c;
            continue;
        }
        lines += '\n';
        const char pair = c == '\n' ? '\r' : '\n';
        if (i + 1 < text.size() && text[i + 1] == pair)
            ++i;
    }
    return lines;
}

std::string ErrorMessage(const std::exception_ptr& error) {
    std::string what;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        what = "Out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "Unknown error";
    }
    return ErrorBoxText(what);
}

bool IsRegularFile(const std::string& path) {
    return !path.empty() && RegularFileAt(path).has_value();
}

std::string AbsolutePath(const std::string& path) {
    return FullPath(path);
}

WindowCore::WindowCore(WindowView& view, Options options)
    : view_(view),
      findPorts_(std::move(options.findPorts)),
      programDir_(std::move(options.programDir)),
      download_(options.port ? std::move(options.port) : MakeSystemSerialPort()),
      console_(view) {
    if (!findPorts_)
        findPorts_ = [] { return std::vector<SerialPortInfo>{}; };
}

WindowCore::~WindowCore() = default;

template <class Handler>
void WindowCore::Handle(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        TellError(std::current_exception());
    }
    FinishDeferredClose();
}

void WindowCore::TellError(const std::exception_ptr& error) noexcept {
    try {
        ShowError(ErrorMessage(error));
    } catch (...) {
        // Nothing is left to tell the operator with; the program goes on.
    }
}

void WindowCore::TellRefusal(const Refusal& refusal) noexcept {
    try {
        ShowError(ErrorBoxText(refusal.reason));
    } catch (...) {
        // As for an error: the program goes on.
    }
}

void WindowCore::ShowError(const std::string& text) {
    if (ending_)
        TellOnStderr(text);
    else {
        const ModalOpen open(modals_);
        view_.ShowErrorBox(text);
    }
}

void WindowCore::FinishDeferredClose() noexcept {
    if (!closeDeferred_ || busy_)
        return;
    closeDeferred_ = false;
    view_.RequestClose();
}

void WindowCore::Start() {
    Handle([this] { Load(); });
}

void WindowCore::Load() {
    busy_ = false;
    view_.SetTitle(kWindowTitle);
    view_.Enable(Control::FileName, false);
    view_.Enable(Control::Info, false);
    view_.SetListItems(List::Port, Items(kPortChoices));
    view_.SetListItems(List::Speed, Items(kSpeedChoices));
    settings_ =
        std::make_unique<SettingsFile>(programDir_.empty() ? ProgramDirFromCwd() : programDir_);
    ports_ = settings_->LoadPorts();
    const SetupView shown = settings_->Load(setup_);
    view_.SetFileName(shown.fileName);
    ShowPortDevices();
    view_.SetListChoice(List::Port, shown.portIndex);
    view_.SetListChoice(List::Speed, shown.speedIndex);
    // Ticking the box is a click on it, unlike choosing a list item.
    view_.SetEepromTicked(shown.eepromTicked);
    eepromTicked_ = shown.eepromTicked;
    if (shown.eepromTicked) {
        cancelRequested_ = true;
        setup_.eeprom = 1;
    }
    fileValid_ = shown.fileValid;
    consoleSetup_ = settings_->LoadConsole();
    consoleChoices_.speed = consoleSetup_.monitor;
    consoleSpeed_ = ReadSpeed(consoleSetup_.monitor);
    consoleChoices_.afterWriting = consoleSetup_.terminalAfterWriting;
    consoleChoices_.writeOnChange = consoleSetup_.writeOnChange;
    view_.SetConsoleChoices(consoleChoices_);
    // Told last, in the error box, once the window is filled with the
    // defaults it goes on with.
    if (shown.problem != LoadProblem::None)
        TellRefusal(Refusal{settings_->Path() + " " + LoadProblemText(shown.problem) +
                            ": the defaults are used, and the file is left as it is"});
}

void WindowCore::ShowPortDevices() {
    const std::vector<SerialPortInfo> found = findPorts_();
    std::vector<std::string> tooltips;
    for (int number = 1; number <= static_cast<int>(kPortChoices.size()); ++number)
        tooltips.push_back(DescribeComPort(number, ports_.Mapped(number), found));
    view_.SetPortTooltips(tooltips);
}

void WindowCore::OnPortsChanged() {
    // Only the tooltips change: a download under way keeps the device it
    // opened, and the choice of port stays the operator's.
    Handle([this] { ShowPortDevices(); });
}

void WindowCore::ChooseFile(const std::string& path) {
    Handle([this, &path] {
        setup_.file = AbsolutePath(path);
        fileValid_ = IsRegularFile(setup_.file);
        view_.SetFileName(NamePart(setup_.file));
    });
}

void WindowCore::OnSearchClicked() {
    Handle([this] { SearchFile(); });
}

void WindowCore::OnWriteClicked() {
    Handle([this] { WriteCommand(); });
}

void WindowCore::OnCancelClicked() {
    Handle([this] { cancelRequested_ = true; });
}

void WindowCore::OnPortChosen(int index) {
    Handle([this, index] {
        cancelRequested_ = true;
        if (index >= 0 && index < static_cast<int>(kPortChoices.size()))
            setup_.port = kPortChoices[static_cast<std::size_t>(index)];
    });
}

void WindowCore::OnSpeedChosen(int index) {
    Handle([this, index] {
        cancelRequested_ = true;
        if (index >= 0 && index < static_cast<int>(kSpeedChoices.size()))
            setup_.speed = ReadSpeed(kSpeedChoices[static_cast<std::size_t>(index)]);
    });
}

void WindowCore::OnEepromClicked(bool ticked) {
    Handle([this, ticked] {
        cancelRequested_ = true;
        eepromTicked_ = ticked;
        setup_.eeprom = ticked ? 1 : 0;
    });
}

void WindowCore::OnResetTimeout() {
    Handle([this] {
        timerRunning_ = false;
        view_.StopResetTimer();
    });
}

void WindowCore::OnKeyDown(Key key) {
    Handle([this, key] {
        if (altHeld_)
            return;
        switch (key) {
            case Key::Alt:
                altHeld_ = true;
                break;
            case Key::Escape:
                cancelRequested_ = true;
                break;
            case Key::F2:
                SearchFile();
                break;
            case Key::F4:
                WriteCommand();
                break;
            case Key::F6:
                OpenConsole();
                break;
            case Key::F10:
                view_.RequestClose();
                break;
            case Key::Other:
                break;
        }
    });
}

void WindowCore::OnKeyUp(Key key) {
    Handle([this, key] {
        if (key == Key::Alt)
            altHeld_ = false;
    });
}

void WindowCore::SearchFile() {
    cancelRequested_ = true;
    std::optional<std::string> chosen;
    {
        const ModalOpen open(modals_);
        chosen = view_.ChooseHexFile(DialogRequest());
    }
    if (!chosen)
        return;
    if (chosen->empty()) {
        ShowBox("File read error !");
        return;
    }
    fileValid_ = true;
    setup_.file = *chosen;
    view_.SetFileName(NamePart(setup_.file));
}

FileDialogRequest WindowCore::DialogRequest() const {
    // The chosen file's directory while it is there, otherwise the working
    // directory.
    std::string directory = DirectoryPart(setup_.file);
    if (!IsDirectory(directory))
        directory = WorkingDirectory();
    return {.directory = std::move(directory),
            .fileName = NamePart(setup_.file),
            .filterDescription = kFilterDescription,
            .filterPattern = kFilterPattern};
}

void WindowCore::WriteCommand() {
    if (!fileValid_) {
        NotRegular why;
        RegularFileAt(setup_.file, &why);
        ShowBox(NoFileBox(why));
        return;
    }
    RunDownload();
}

void WindowCore::RunDownload() {
    if (busy_) {
        lastOutcome_ = RunOutcome::Ignored;  // a second Write during a run
        return;
    }
    // Set for the whole run, the port's opening included, and cleared on
    // every way out, so the handlers pumped meanwhile see it.
    busy_ = true;
    struct BusyEnd {
        bool& busy;
        ~BusyEnd() { busy = false; }
    } busyEnd{busy_};
    consoleAfterRun_ = console_.Shown() || consoleSetup_.terminalAfterWriting;
    // Taken before the run: a file that changes during it is refused, so
    // on "All OK !" this is what the chip holds.
    const std::string sha256 = buildWatch_ ? FileSha256(setup_.file) : std::string();
    try {
        lastOutcome_ = DownloadChoices();
    } catch (...) {
        lastOutcome_ = RunOutcome::Error;
        throw;
    }
    busy_ = false;
    if (buildWatch_ && lastOutcome_ == RunOutcome::Success)
        buildWatch_->Written(sha256);
    ResumeConsole(lastOutcome_);
}

RunOutcome WindowCore::DownloadChoices() {
    // The ports are looked for anew: the one the operator means may have
    // been plugged in a moment ago.
    const Resolution resolution = Resolve(setup_, ports_, findPorts_);
    if (resolution) {
        DownloadJob job = *resolution;
        HandOverConsole(job);
        // The console takes the port as the download leaves it: closing
        // and opening it again would move the modem lines, reset the target
        // once more and lose the program's first bytes. Kept whether the
        // console is wanted yet or not, since Terminal may be asked for
        // while the download runs; ResumeConsole closes it when it is not.
        job.keepPortOpen = true;
        consoleDevice_ = job.device;
        return download_.Run(job, *this).outcome;
    }
    return RefuseRun(*resolution.error().box, *this).outcome;
}

void WindowCore::OpenConsole() {
    if (busy_) {
        // The port is the download's until it returns.
        consoleAfterRun_ = true;
        return;
    }
    if (console_.Reading() || AttachConsole())
        return;
    // A console that cannot read has nothing to show: its pane goes, and
    // the port with it.
    CloseConsole();
    download_.ClosePort();
    consoleDevice_.clear();
}

bool WindowCore::AttachConsole() {
    const Resolution resolution = Resolve(setup_, ports_, findPorts_);
    if (!resolution) {
        ShowBox(*resolution.error().box);
        return false;
    }
    const DownloadJob& job = *resolution;
    SerialPort& port = download_.Port();
    if (port.IsOpen() && consoleDevice_ != job.device)
        download_.ClosePort();
    if (!port.IsOpen() && !OpenCom(port, *this, job.device, job.baud))
        return false;
    consoleDevice_ = job.device;
    const std::uint32_t baud = ConsoleBaud(job.baud);
    // False for a view with no pane, or a port that refused the console's
    // speed.
    return console_.Attach(port, baud, setup_.port + " " + std::to_string(baud) + " Bd");
}

std::uint32_t WindowCore::ConsoleBaud(unsigned downloadBaud) const {
    return consoleSpeed_.IsSpeed() ? consoleSpeed_.Baud() : downloadBaud;
}

void WindowCore::HandOverConsole(const DownloadJob& job) {
    console_.Detach();
    // A port whose device went away is opened afresh: the device may be
    // back, and the old handle would refuse every setting.
    SerialPort& port = download_.Port();
    if (port.IsOpen() && (consoleDevice_ != job.device || port.Vanished()))
        download_.ClosePort();
}

void WindowCore::ResumeConsole(RunOutcome outcome) {
    const bool wanted = consoleAfterRun_ && !closeDeferred_ && !ending_;
    consoleAfterRun_ = false;
    if (!wanted) {
        // The pane was closed, or the window is going, while the download
        // ran: a port it kept open for the console is closed now.
        CloseConsole();
        if (download_.Port().IsOpen())
            download_.ClosePort();
        consoleDevice_.clear();
        return;
    }
    if (!download_.Port().IsOpen()) {
        // The run closed the port; it is opened again for a console that was
        // open, unless opening it is what failed.
        const bool reopen = console_.Shown() && outcome != RunOutcome::OpenFailed &&
                            outcome != RunOutcome::PortVanished;
        consoleDevice_.clear();
        if (!reopen) {
            CloseConsole();
            return;
        }
    }
    OpenConsole();
}

void WindowCore::OnTerminalClicked() {
    Handle([this] { OpenConsole(); });
}

void WindowCore::OnConsoleClosed() {
    Handle([this] {
        CloseConsole();
        consoleAfterRun_ = false;
        if (!busy_) {
            download_.ClosePort();
            consoleDevice_.clear();
        }
    });
}

void WindowCore::OnConsoleSend() {
    Handle([this] {
        const std::string line = view_.TakeConsoleLine();
        if (console_.Reading() &&
            !console_.Send(line + std::string(monitor::LineEndBytes(monitor::LineEnd::Cr))))
            TellRefusal(Refusal{"The line could not be sent to " + setup_.port});
    });
}

void WindowCore::OnConsoleClear() {
    Handle([this] { console_.Clear(); });
}

void WindowCore::OnConsoleSaveAs() {
    Handle([this] {
        std::optional<std::string> path;
        {
            const ModalOpen open(modals_);
            path = view_.ChooseConsoleSaveFile("terminal.txt");
        }
        if (!path || path->empty())
            return;
        if (!ReplaceFileAtomically(*path, console_.Text()))
            TellRefusal(Refusal{"Unable to write to " + *path});
    });
}

void WindowCore::OnConsoleChoices(const ConsoleChoices& choices) {
    Handle([this, &choices] {
        consoleChoices_ = choices;
        consoleChoices_.speed = WithoutBlanks(choices.speed);
        consoleSetup_.monitor = consoleChoices_.speed;
        consoleSpeed_ = ReadSpeed(consoleSetup_.monitor);
        consoleSetup_.terminalAfterWriting = choices.afterWriting;
        consoleSetup_.writeOnChange = choices.writeOnChange;
        console_.SetFormat(
            {.display = choices.hex ? monitor::Display::Hex : monitor::Display::Escaped,
             .timestamps = choices.timestamps});
    });
}

void WindowCore::OnConsoleTick() {
    Handle([this] {
        console_.Tick();
        if (console_.Vanished() && !busy_) {
            console_.DeviceGone();
            download_.ClosePort();
            consoleDevice_.clear();
        }
        KeepBuildWatch();
        // During a download the port is the download's, and under an open
        // box or dialog no write may start; what lands meanwhile waits in
        // the watch for the first tick after.
        if (buildWatch_ && !busy_ && modals_ == 0 && console_.Reading())
            WriteNewBuild();
    });
}

void WindowCore::CloseConsole() {
    console_.Close();
    buildWatch_.reset();
}

void WindowCore::KeepBuildWatch() {
    const bool wanted = consoleChoices_.writeOnChange && console_.Shown() && fileValid_;
    if (!wanted) {
        buildWatch_.reset();
        return;
    }
    if (buildWatch_ && buildWatch_->Path() == setup_.file)
        return;
    MemoryLimits limits;
    limits.part = FindPart(setup_.part);
    buildWatch_.emplace(setup_.file, limits);
    buildWatch_->Written(FileSha256(setup_.file));
}

void WindowCore::WriteNewBuild() {
    // Only looks: the pump is the view's, and it must not be held.
    const std::optional<BuildFinding> finding = buildWatch_->Next(std::chrono::milliseconds(0));
    if (!finding)
        return;
    switch (finding->kind) {
        case BuildFinding::Kind::Same:
            console_.Mark(buildWatch_->SameText());
            return;
        case BuildFinding::Kind::Refused:
            console_.Mark(buildWatch_->RefusedText(*finding));
            return;
        case BuildFinding::Kind::New:
            console_.Mark(buildWatch_->ChangedText());
            WriteCommand();
            return;
    }
}

CloseAnswer WindowCore::OnCloseRequest() {
    CloseAnswer answer = CloseAnswer::Stay;
    Handle([this, &answer] {
        // A signal's end has had its one save already.
        if (!ending_)
            PrepareToClose();
        // The download is still on the stack: the window goes when it has
        // returned.
        if (busy_) {
            closeDeferred_ = true;
            answer = CloseAnswer::Later;
            return;
        }
        answer = CloseAnswer::Close;
    });
    return answer;
}

void WindowCore::PrepareToClose() {
    cancelRequested_ = true;
    // A refused save throws: the port stays as it is and the window open.
    // The box has said the file cannot be written, so the next close with
    // the same choices goes without saving; a choice changed since is worth
    // another try.
    if (!refusedSetup_ || !SameChoices(*refusedSetup_, setup_))
        SaveSettings();
    CloseConsole();
    download_.ClosePort();
}

void WindowCore::SaveSettings() {
    if (!settings_)
        return;
    try {
        settings_->Save(setup_, &consoleSetup_);
    } catch (...) {
        refusedSetup_ = setup_;
        throw;
    }
    refusedSetup_.reset();
}

void WindowCore::EndBySignal() {
    cancelRequested_ = true;
    if (!ending_) {
        ending_ = true;
        try {
            SaveSettings();
        } catch (...) {
            TellOnStderr(ErrorMessage(std::current_exception()));
        }
    }
    CloseConsole();
    download_.ClosePort();
    view_.CloseModals();
    view_.RequestClose();
}

void WindowCore::ShowBox(const std::string& text) {
    if (ending_) {
        // Nobody may be there to answer it, and the program is to end.
        TellOnStderr(BoxLines(text));
        return;
    }
    const ModalOpen open(modals_);
    view_.ShowMessageBox(text);
}

void WindowCore::Info(const std::string& text) {
    view_.SetInfo(text);
}

void WindowCore::Progress(int percent) {
    view_.SetProgress(percent);
}

void WindowCore::Beep() {
    view_.Beep();
}

void WindowCore::Pump() {
    view_.PumpEvents();
}

void WindowCore::Wait(std::chrono::milliseconds duration) {
    timerRunning_ = true;
    if (!view_.StartResetTimer(duration)) {
        timerRunning_ = false;
        throw RunError("Not enough timers available");
    }
    // OnResetTimeout stops it on the first tick.
    while (timerRunning_) view_.WaitForEvents();
}

}  // namespace tervolt::window
