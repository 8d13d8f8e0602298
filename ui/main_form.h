// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's one window. It owns the download engine and the settings
// file, offers the Search, Write and Cancel commands on buttons and function
// keys, and is the engine's Display: boxes, the Info field, the progress bar,
// the event pump and the reset pulse's timer all live here.
//
// Every handler runs on the UI thread, often nested inside a download's event
// pump. An error escaping a handler goes to the application's error box and
// skips the rest of that handler only; it never crosses Qt's own frames.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "engine/display.h"
#include "engine/engine.h"
#include "settings/port_monitor.h"
#include "settings/settings_file.h"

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

class TMainForm : public QWidget, public Display {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 278;
    static constexpr int kClientHeight = 254;

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    Engine& engine() { return engine_; }

    // The controls, named as their objects are.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;
    QProgressBar* ProgressBar1;
    TBevel* Bevel1;
    TBevel* Bevel2;
    QTimer* Timer1;

    // Display.
    void MessageBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void PumpEvents() override;
    void TimerWait() override;
    bool EepromState() override;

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

    void FileSearch();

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

    Engine engine_;
    std::unique_ptr<SettingsFile> settings_;
    // A close was allowed while a download ran; the window goes when the
    // download has returned.
    bool closeDeferred_ = false;
    PortMonitor portMonitor_;
    QSocketNotifier* portNotifier_ = nullptr;
};

}  // namespace tervolt::ui
