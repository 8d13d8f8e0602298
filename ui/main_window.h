// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one window in Qt: a view of the window core, which holds the
// operator's session and every rule of the commands, keys and closing. What
// stays here is Qt's own: the controls at their places, the font that lets
// every text show, the key filter that sees keys before the focused control,
// the boxes and the file dialog, the reset pulse's timer, the event pump,
// and hearing of ports that come or go.
//
// Every handler runs on the UI thread, often nested inside a download's event
// pump. The core catches every error of a handler; none crosses Qt's frames.

#include <QWidget>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/download.h"
#include "ports/port_monitor.h"
#include "settings/port_map.h"
#include "settings/setup.h"
#include "window/window_core.h"
#include "window/window_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace tervolt::ui {

class SeparatorLine;
class ConsolePane;

class MainWindow : public QWidget, public window::WindowView {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 278;
    static constexpr int kClientHeight = 254;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The session, for tests and the benchmark to look at.
    const settings::Setup& Choices() const { return core_.Choices(); }
    const settings::PortMap& Ports() const { return core_.Ports(); }
    bool FileValid() const { return core_.FileValid(); }
    bool Busy() const { return core_.Busy(); }
    bool AltHeld() const { return core_.AltHeld(); }
    bool CancelRequested() const { return core_.CancelRequested(); }
    // How the last Write command ended.
    engine::RunOutcome LastOutcome() const { return core_.LastOutcome(); }
    // The core, which is also the Operator of the window's downloads.
    window::WindowCore& Core() { return core_; }

    // Takes `path` as the HEX file, as a choice made with Search would; a
    // path that names no regular file is kept but not valid for Write.
    void ChooseFile(const std::string& path) { core_.ChooseFile(path); }

    // The end of the program asked for from outside (a signal): one attempt
    // to save, a refusal told on stderr since nobody may be there to answer
    // a box, every box and dialog closed, and the window gone as soon as a
    // download still running has returned.
    void EndBySignal() { core_.EndBySignal(); }

    // WindowView.
    void SetTitle(const std::string& text) override;
    void SetInfo(const std::string& text) override;
    void SetProgress(int percent) override;
    void SetFileName(const std::string& nameBytes) override;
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

    // The console's pane, for tests.
    ConsolePane& Console() { return *consolePane_; }

signals:
    // The window has closed for good: the program is done with it.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void NameForAssistiveTechnology();
    void FitFont();
    bool TextsFit() const;
    void ConnectHandlers();
    QWidget* ControlWidget(window::Control control) const;
    QComboBox* ListWidget(window::List list) const;

    // Open lists would outlive the window and keep the program from ending.
    void ClosePopups();

    // Listens for ports that come or go, and shows them at once.
    void WatchPorts();

    // Whether `receiver` is the first widget a key event of this window
    // reaches (its focus widget, or the window itself): the filter sees the
    // event again as it travels up to the parents, and acts only once.
    bool IsKeyTarget(const QWidget* receiver) const;

    // The controls, named by what they are; each object carries the same
    // name (without the underscore), by which tests find it.
    QLabel* creditLabel_;
    QLabel* fileLabel_;
    QLabel* portLabel_;
    QLabel* infoLabel_;
    QLabel* baudLabel_;
    QLabel* webLabel_;
    QLabel* freewareLabel_;
    QLineEdit* fileEdit_;
    QLineEdit* infoEdit_;
    QPushButton* searchButton_;
    QPushButton* writeButton_;
    QPushButton* cancelButton_;
    QComboBox* speedList_;
    QComboBox* portList_;
    QCheckBox* eepromBox_;
    QProgressBar* progressBar_;
    SeparatorLine* topSeparator_;
    SeparatorLine* bottomSeparator_;
    QTimer* resetTimer_;
    ConsolePane* consolePane_;  // a window of its own, shown while the console is open

    // The behaviour; it calls back into this view from its handlers.
    window::WindowCore core_;
    // How the last close request was answered, for the session's query.
    window::CloseAnswer lastCloseAnswer_ = window::CloseAnswer::Stay;
    // The notifier goes before the monitor whose descriptor it watches.
    ports::PortMonitor portMonitor_;
    std::unique_ptr<QSocketNotifier> portNotifier_;
};

}  // namespace tervolt::ui
