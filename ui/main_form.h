// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one window. It holds the operator's session (the choices,
// the port map, whether a file is known, whether a download runs, the Alt
// key and the cancel request), the settings file and a Download; it offers
// the Search, Write and Cancel commands on buttons and function keys, and is
// the Operator its downloads report to: boxes, the Info field, the progress
// bar, the event pump and the reset pulse's timer all live here.
//
// Every handler runs on the UI thread, often nested inside a download's event
// pump. An error escaping a handler goes to the application's error box and
// skips the rest of that handler only; it never crosses Qt's own frames.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/download.h"
#include "engine/operator.h"
#include "ports/port_monitor.h"
#include "settings/port_map.h"
#include "settings/settings_file.h"
#include "settings/setup.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace tervolt::ui {

class TBevel;

class TMainForm : public QWidget, public Operator {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 278;
    static constexpr int kClientHeight = 254;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The session, for tests and the benchmark to look at.
    const TSetup& Setup() const { return setup_; }
    const PortMap& Ports() const { return ports_; }
    bool FileValid() const { return fileValid_; }
    bool Busy() const { return busy_; }
    bool AltHeld() const { return altHeld_; }
    // How the last Write command ended.
    RunOutcome LastOutcome() const { return lastOutcome_; }

    // Takes `path` as the HEX file, as a choice made with Search would; a
    // path that names no regular file is kept but not valid for Write.
    void ChooseFile(const std::string& path);

    // The end of the program asked for from outside (a signal): one attempt
    // to save, a refusal told on stderr since nobody may be there to answer
    // a box, every box and dialog closed, and the window gone as soon as a
    // download still running has returned.
    void EndBySignal();

    // Operator.
    void MessageBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested_; }
    void ForgetCancel() override { cancelRequested_ = false; }
    bool EepromOn() override;

signals:
    // The window has closed for good: the program is done with it.
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void FitFont();
    bool TextsFit() const;
    void ConnectHandlers();

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void ComboBox2Change();
    void ComboBox1Change();
    void CheckBox1Click();
    void Timer1Timer();
    void FormKeyDown(int key);
    void FormKeyUp(int key);
    void FormCloseQuery(bool& canClose);

    // Writes the settings; a refusal is remembered with the choices then
    // made, and thrown on.
    void SaveSettings();
    // Boxes, dialogs and open lists would outlive the window and keep the
    // program from ending.
    void CloseModals();
    void ClosePopups();

    void FileSearch();
    // Where the file dialog opens: the chosen file's directory while it is
    // there, otherwise the working directory.
    QString DialogDirectory() const;
    // The Write command: refuses without a known file, does nothing while a
    // download runs, otherwise downloads Setup.File.
    void WriteCommand();
    // One download under Busy, unless one runs already.
    void Programing();
    // The current choices resolved and downloaded, or refused as an open.
    RunOutcome DownloadChoices();

    // Each port item's tooltip says what that name leads to now.
    void ShowPortDevices();
    // Listens for ports that come or go, and shows them at once.
    void WatchPorts();

    // Runs one handler under the application's default error handling, then
    // finishes a close that had to wait for a download to return.
    void Handle(const std::function<void()>& handler);
    void FinishDeferredClose();

    // Whether `receiver` is the first widget a key event of this window
    // reaches (its focus widget, or the window itself): the filter sees the
    // event again as it travels up to the parents, and acts only once.
    bool IsKeyTarget(const QWidget* receiver) const;

    // The controls, named by what they are; each object keeps the name of
    // the design (in brackets), by which tests and accessibility find it.
    QLabel* creditLabel_;        // Label1
    QLabel* fileLabel_;          // Label2
    QLabel* portLabel_;          // Label3
    QLabel* infoLabel_;          // Label4
    QLabel* baudLabel_;          // Label5
    QLabel* webLabel_;           // Label6
    QLabel* freewareLabel_;      // Label7
    QLineEdit* fileEdit_;        // Edit1
    QLineEdit* infoEdit_;        // Edit2
    QPushButton* searchButton_;  // Button1
    QPushButton* writeButton_;   // Button2
    QPushButton* cancelButton_;  // Button3
    QComboBox* speedList_;       // ComboBox1
    QComboBox* portList_;        // ComboBox2
    QCheckBox* eepromBox_;       // CheckBox1
    QProgressBar* progressBar_;  // ProgressBar1
    TBevel* topBevel_;           // Bevel1
    TBevel* bottomBevel_;        // Bevel2
    QTimer* resetTimer_;         // Timer1

    // The operator's session; the flags all false at start.
    TSetup setup_;
    PortMap ports_;
    bool fileValid_ = false;
    bool busy_ = false;
    bool cancelRequested_ = false;
    bool altHeld_ = false;
    RunOutcome lastOutcome_ = RunOutcome::None;

    Download download_;
    std::unique_ptr<SettingsFile> settings_;
    // A close was allowed while a download ran; the window goes when the
    // download has returned.
    bool closeDeferred_ = false;
    // The choices whose save was refused, until one succeeds.
    std::optional<TSetup> refusedSetup_;
    // EndBySignal has run: the save was tried, nothing waits for an answer.
    bool ending_ = false;
    // The notifier goes before the monitor whose descriptor it watches.
    PortMonitor portMonitor_;
    std::unique_ptr<QSocketNotifier> portNotifier_;
};

}  // namespace tervolt::ui
