// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's pane in Qt: a window of its own beside the main window, so
// the main window keeps its fixed size and contents. A fixed-width text view
// with the core's bounded scroll-back, fed in the core's batches; a send line, Clear, Save as, and
// the console's choices. Every rule is the core's; the pane only shows.

#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>

#include "window/console_batch.h"
#include "window/window_core.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tervolt::ui {

class ConsolePane : public QWidget {
    Q_OBJECT

public:
    ConsolePane(window::WindowCore& core, QWidget* parent);

    void ShowPane(bool shown, const std::string& title);
    void SetChoices(const window::ConsoleChoices& choices);
    void Append(const std::string& text);
    void Clear();
    std::string TakeLine();
    void EnableSend(bool enabled);
    std::optional<std::string> ChooseSaveFile(const std::string& name);
    bool StartPolling(std::chrono::milliseconds interval);
    void StopPolling();

    // The batch waiting to be shown, shown now.
    void FlushBatch();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ChoicesChanged();

    window::WindowCore& core_;
    QPlainTextEdit* text_;
    QLineEdit* sendLine_;
    QPushButton* send_;
    QComboBox* speed_;
    QCheckBox* afterWriting_;
    QCheckBox* writeOnChange_;
    QCheckBox* hex_;
    QCheckBox* timestamps_;
    QTimer* batchTimer_;
    QTimer* pollTimer_;
    window::ConsoleBatch batch_;
    // Choices set by the core are not the operator's.
    bool settingChoices_ = false;
};

}  // namespace tervolt::ui
