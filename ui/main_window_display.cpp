// SPDX-License-Identifier: GPL-2.0-or-later
// What the core shows, carried by the window's controls: texts, lists,
// boxes, the file dialog, the event pump and the reset pulse's timer.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "base/version.h"
#include "ui/box_text.h"
#include "ui/console_pane.h"
#include "ui/error_box.h"
#include "ui/file_names.h"
#include "ui/main_window.h"

namespace tervolt::ui {
namespace {

// Qt's dialog takes a name it cannot find as text for a missing file, and
// one whose bytes are not UTF-8 is never found as text: such a name counts
// as there when its bytes are found on disk.
class HexFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
            const std::optional<std::string> bytes = OnDiskPath(chosen.front());
            if (bytes && IsRegularFile(*bytes)) {
                // Accepted past QFileDialog::accept, which would refuse it
                // as missing.
                done(QDialog::Accepted);
                return;
            }
        }
        QFileDialog::accept();
    }
};

// Qt's own dialog opens hardly larger than this small window, and its list
// then cuts names, sizes and dates short. A native dialog has no such list
// and sizes itself.
void WidenColumns(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(std::max(dialog.width(), 720), std::max(dialog.height(), 440));
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Qt's filter is "description (patterns)": the system's description, then
// its pattern without the blank before it.
QString NameFilter(const window::FileDialogRequest& request) {
    return QString::fromStdString(request.filterDescription) + QLatin1Char('(') +
           QString::fromStdString(request.filterPattern).trimmed() + QLatin1Char(')');
}

}  // namespace

void MainWindow::SetTitle(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

void MainWindow::SetInfo(const std::string& text) {
    const QString info = QString::fromStdString(text);
    infoEdit_->setText(info);
    // The Info field never has the focus, so a screen reader would not read
    // its change: the new text becomes its description, and the change is
    // raised as an alert, which a screen reader speaks wherever the focus is.
    infoEdit_->setAccessibleDescription(info);
    QAccessibleEvent alert(infoEdit_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void MainWindow::SetProgress(int percent) {
    progressBar_->setValue(percent);
    progressBar_->setAccessibleDescription(QString::number(percent) + QStringLiteral(" %"));
}

void MainWindow::SetFileName(const std::string& nameBytes) {
    fileEdit_->setText(FromPath(nameBytes));
    // Read in full, however little of it the field shows.
    fileEdit_->setAccessibleDescription(fileEdit_->text());
}

QComboBox* MainWindow::ListWidget(window::List list) const {
    return list == window::List::Port ? portList_ : speedList_;
}

void MainWindow::SetListItems(window::List list, std::span<const std::string> items) {
    QStringList texts;
    for (const std::string& item : items) texts.append(QString::fromStdString(item));
    QComboBox* box = ListWidget(list);
    box->clear();
    box->addItems(texts);
}

void MainWindow::SetListChoice(window::List list, int index) {
    ListWidget(list)->setCurrentIndex(index);
}

void MainWindow::SetPortTooltips(std::span<const std::string> tooltips) {
    const int count = std::min(portList_->count(), static_cast<int>(tooltips.size()));
    for (int i = 0; i < count; ++i) {
        portList_->setItemData(i, QString::fromStdString(tooltips[static_cast<std::size_t>(i)]),
                               Qt::ToolTipRole);
    }
    portList_->setToolTip(portList_->currentData(Qt::ToolTipRole).toString());
}

void MainWindow::SetEepromTicked(bool ticked) {
    eepromBox_->setChecked(ticked);
}

QWidget* MainWindow::ControlWidget(window::Control control) const {
    switch (control) {
        case window::Control::FileName:
            return fileEdit_;
        case window::Control::Search:
            return searchButton_;
        case window::Control::PortList:
            return portList_;
        case window::Control::SpeedList:
            return speedList_;
        case window::Control::Eeprom:
            return eepromBox_;
        case window::Control::Info:
            return infoEdit_;
        case window::Control::Write:
            return writeButton_;
        case window::Control::Cancel:
            return cancelButton_;
    }
    return nullptr;
}

void MainWindow::Enable(window::Control control, bool enabled) {
    if (QWidget* widget = ControlWidget(control))
        widget->setEnabled(enabled);
}

void MainWindow::ShowMessageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(base::kWindowTitle), BoxText(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    // A screen reader speaks a dialog's description as it opens.
    box.setAccessibleDescription(box.text());
    box.exec();
}

void MainWindow::ShowErrorBox(const std::string& text) {
    ShowErrorText(text);
}

std::optional<std::string> MainWindow::ChooseHexFile(const window::FileDialogRequest& request) {
    HexFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("openDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(NameFilter(request));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setSizeGripEnabled(true);
    dialog.setDirectory(FromPath(request.directory));
    dialog.selectFile(FromPath(request.fileName));
    WidenColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return std::string();
    // The bytes on disk, not the text Qt made of them.
    const std::optional<std::string> bytes = OnDiskPath(chosen.front());
    return bytes ? *bytes : ToPath(chosen.front());
}

void MainWindow::Beep() {
    QApplication::beep();
}

void MainWindow::PumpEvents() {
    QCoreApplication::processEvents();
}

void MainWindow::WaitForEvents() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool MainWindow::StartResetTimer(std::chrono::milliseconds interval) {
    resetTimer_->start(interval);
    return resetTimer_->isActive();
}

void MainWindow::StopResetTimer() {
    resetTimer_->stop();
}

// The console's pane carries the console's calls.

void MainWindow::ShowConsole(bool shown, const std::string& title) {
    consolePane_->ShowPane(shown, title);
}

void MainWindow::SetConsoleChoices(const window::ConsoleChoices& choices) {
    consolePane_->SetChoices(choices);
}

void MainWindow::AppendConsole(const std::string& text) {
    consolePane_->Append(text);
}

void MainWindow::ClearConsole() {
    consolePane_->Clear();
}

std::string MainWindow::TakeConsoleLine() {
    return consolePane_->TakeLine();
}

void MainWindow::EnableConsoleSend(bool enabled) {
    consolePane_->EnableSend(enabled);
}

std::optional<std::string> MainWindow::ChooseConsoleSaveFile(const std::string& name) {
    return consolePane_->ChooseSaveFile(name);
}

bool MainWindow::StartConsoleTimer(std::chrono::milliseconds interval) {
    return consolePane_->StartPolling(interval);
}

void MainWindow::StopConsoleTimer() {
    consolePane_->StopPolling();
}

}  // namespace tervolt::ui
