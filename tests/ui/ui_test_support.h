// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window's tests share: a temporary working directory with its
// settings file, an answerer for modal boxes and dialogs that goes through
// the same modal path the operator uses, and an operator script that acts
// when the window reaches a given state, from inside running downloads.

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <string>
#include <vector>

#include "tools/virtual_target.h"
#include "ui/main_window.h"
#include "ui/tervolt_application.h"

namespace tervolt::test {

// A fresh empty directory made the working directory for one test; the old
// one comes back at the end.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    QString Path(const QString& name = {}) const;
    void Write(const QString& name, const QByteArray& content) const;
    QByteArray Read(const QString& name) const;
    // tervolt.ini mapping COM1 to `device`, with extra lines of section Setup.
    void WriteSettings(const std::string& device, const QByteArray& setupLines = {}) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// A target that writes slowly enough for an operator to act in the middle.
tervolt::sim::TargetBehaviour SlowTarget();
// A target whose bootloader never answers the probe.
tervolt::sim::TargetBehaviour DeafTarget();

// A small HEX file of `records` data records of 16 bytes and its end record.
QByteArray HexFile(int records);

// Types `path` into the dialog's file name field and presses Open, as the
// operator does.
void ChooseFile(QFileDialog& dialog, const QString& path);

// A modal box or dialog as the operator saw it.
struct SeenModal {
    QString kind;  // "box" or "file dialog"
    QString objectName;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    bool okButton = false;
    // File dialogs only.
    QStringList nameFilters;
    QString directory;
    QStringList selected;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    int width = 0;            // of the dialog
    int nameColumnWidth = 0;  // of its detail list's name column; 0 without one
};

// Answers every modal widget that comes up, found through
// QApplication::activeModalWidget() from a timer: boxes with their OK
// button, file dialogs with `onFileDialog` (cancelled by default). One that
// is still up two seconds after its answer is recorded as "stuck" and
// closed, so that a test fails instead of hanging.
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    ModalAnswerer();

    std::function<void(QFileDialog&)> onFileDialog;
    std::vector<SeenModal> seen;

    QStringList BoxTexts() const;
    int FileDialogs() const;

private:
    void Poll();
    QTimer timer_;
};

// Steps run one after the other, each once its condition holds, polled every
// few milliseconds. Each action runs from a timer of its own, so an action
// that starts a download does not hold up the steps after it.
class OperatorScript : public QObject {
    Q_OBJECT

public:
    explicit OperatorScript(std::chrono::milliseconds limit = std::chrono::seconds(30));

    OperatorScript& When(std::function<bool()> condition, std::function<void()> action);
    OperatorScript& Then(std::function<void()> action) {
        return When([] { return true; }, std::move(action));
    }

    bool Done() const { return next_ == steps_.size(); }
    bool Expired() const { return expired_; }
    // Runs on expiry, for example to cancel a download that would not end.
    std::function<void()> onExpiry;

private:
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
    };
    void Poll();
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool expired_ = false;
    QTimer poll_;
    QTimer limit_;
};

// Keys as the window system delivers them: through the main window to its
// focus widget.
void Press(ui::MainWindow& mainWindow, Qt::Key key,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Just this key down and up, with `modifiers` as already held ones: unlike
// Press, no modifier key goes down or up around it.
void Strike(ui::MainWindow& mainWindow, Qt::Key key, Qt::KeyboardModifiers modifiers);
void KeyDown(ui::MainWindow& mainWindow, Qt::Key key,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void KeyUp(ui::MainWindow& mainWindow, Qt::Key key,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);

QString InfoText(const ui::MainWindow& mainWindow);

// A control of the window found by its object name, as accessibility finds
// it; a missing one ends the test run.
template <class Control>
Control* Child(const QObject& mainWindow, const char* name) {
    auto* control = mainWindow.findChild<Control*>(QString::fromLatin1(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}

// The operator's cancel, through the Cancel button, for a test that must
// end a download it started.
void Cancel(ui::MainWindow& mainWindow);

// Shows the main window and waits until the window system has it.
bool ShowAndWait(ui::MainWindow& mainWindow);

}  // namespace tervolt::test

// One TervoltApplication for all cases of a test executable.
#define TERVOLT_UI_TEST_MAIN(TestClass)                  \
    int main(int argc, char** argv) {                    \
        tervolt::ui::TervoltApplication app(argc, argv); \
        app.setQuitOnLastWindowClosed(false);            \
        TestClass test;                                  \
        QTEST_SET_MAIN_SOURCE_PATH                       \
        return QTest::qExec(&test, argc, argv);          \
    }
