// SPDX-License-Identifier: GPL-2.0-or-later
// The window's handlers: commands, lists, keys with the Alt rule, the choice
// of the HEX file, and closing.

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <variant>

#include "base/version.h"
#include "ports/port_discovery.h"
#include "ports/port_lookup.h"
#include "settings/job_resolver.h"
#include "ui/error_box.h"
#include "ui/main_form.h"

namespace tervolt::ui {
namespace {

// One entry: the description as the system words it, then its pattern.
const char kHexFilter[] = "Hex file (*.hex) (*.hex)";

QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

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

}  // namespace

void TMainForm::ConnectHandlers() {
    connect(searchButton_, &QPushButton::clicked, this,
            [this] { Handle([this] { Button1Click(); }); });
    connect(writeButton_, &QPushButton::clicked, this,
            [this] { Handle([this] { Button2Click(); }); });
    connect(cancelButton_, &QPushButton::clicked, this,
            [this] { Handle([this] { Button3Click(); }); });
    // activated: only the operator's choice, not the selection made at load.
    connect(portList_, &QComboBox::activated, this,
            [this] { Handle([this] { ComboBox2Change(); }); });
    connect(speedList_, &QComboBox::activated, this,
            [this] { Handle([this] { ComboBox1Change(); }); });
    // toggled: the operator's click and the tick set at load alike.
    connect(eepromBox_, &QCheckBox::toggled, this,
            [this] { Handle([this] { CheckBox1Click(); }); });
    connect(resetTimer_, &QTimer::timeout, this, [this] { Handle([this] { Timer1Timer(); }); });
    // The session's shutdown query is a close request too; a close that
    // fails (the settings could not be saved) answers it with no.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!close() && !closeDeferred_)
            manager.cancel();
    });
    // KeyPreview: every key reaches the window before the focused control.
    qApp->installEventFilter(this);
    // The closed list shows the tooltip of the port chosen.
    connect(portList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        portList_->setToolTip(portList_->itemData(index, Qt::ToolTipRole).toString());
    });
}

void TMainForm::ShowPortDevices() {
    const std::vector<SerialPortInfo> found = DiscoverSerialPorts();
    for (int i = 0; i < portList_->count(); ++i) {
        const std::string text = DescribeComPort(i + 1, ports_.Mapped(i + 1), found);
        portList_->setItemData(i, QString::fromStdString(text), Qt::ToolTipRole);
    }
    portList_->setToolTip(portList_->currentData(Qt::ToolTipRole).toString());
}

void TMainForm::WatchPorts() {
    if (portMonitor_.Fd() < 0)
        return;
    portNotifier_ = std::make_unique<QSocketNotifier>(portMonitor_.Fd(), QSocketNotifier::Read);
    // Only the tooltips change: a download under way keeps the device it
    // opened, and the choice of port stays the operator's.
    connect(portNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (portMonitor_.TakeChanges())
            Handle([this] { ShowPortDevices(); });
    });
}

void TMainForm::Handle(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowErrorBox(std::current_exception());
    }
    FinishDeferredClose();
}

void TMainForm::FinishDeferredClose() {
    if (!closeDeferred_ || busy_)
        return;
    closeDeferred_ = false;
    close();
}

void TMainForm::FormCreate() {
    busy_ = false;
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    settings_ = std::make_unique<SettingsFile>(ProgramDirFromCwd());
    ports_ = settings_->LoadPorts();
    const SetupView view = settings_->Load(setup_);
    fileEdit_->setText(FromPath(view.fileName));
    ShowPortDevices();
    portList_->setCurrentIndex(view.portIndex);
    speedList_->setCurrentIndex(view.speedIndex);
    eepromBox_->setChecked(view.eepromTicked);
    fileValid_ = view.fileValid;
    // Told last, in the error box, once the window is filled with the
    // defaults it goes on with.
    if (view.problem != LoadProblem::None)
        throw std::runtime_error(settings_->Path() + " " + LoadProblemText(view.problem) +
                                 ": the defaults are used, and the file is left as it is");
}

void TMainForm::Button1Click() {
    FileSearch();
}

void TMainForm::Button2Click() {
    WriteCommand();
}

void TMainForm::WriteCommand() {
    if (!fileValid_) {
        MessageBox("No hex file specified or \n\rfile does not exist !");
        return;
    }
    Programing();
}

void TMainForm::Programing() {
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
    try {
        lastOutcome_ = DownloadChoices();
    } catch (...) {
        lastOutcome_ = RunOutcome::Error;
        throw;
    }
}

RunOutcome TMainForm::DownloadChoices() {
    // The ports are looked for anew: the one the operator means may have
    // been plugged in a moment ago.
    const Resolution resolution = Resolve(setup_, ports_, DiscoverSerialPorts);
    if (const auto* job = std::get_if<DownloadJob>(&resolution))
        return download_.Run(*job, *this).outcome;
    return RefuseRun(std::get<ResolveError>(resolution).box, *this).outcome;
}

void TMainForm::Button3Click() {
    cancelRequested_ = true;
}

void TMainForm::ComboBox2Change() {
    cancelRequested_ = true;
    setup_.Port = portList_->currentText().toStdString();
}

void TMainForm::ComboBox1Change() {
    cancelRequested_ = true;
    setup_.Speed = speedList_->currentText().toStdString();
}

void TMainForm::CheckBox1Click() {
    cancelRequested_ = true;
    setup_.Eeprom = eepromBox_->isChecked() ? 1 : 0;
}

void TMainForm::Timer1Timer() {
    resetTimer_->stop();
}

void TMainForm::FormKeyDown(int key) {
    if (altHeld_)
        return;
    switch (key) {
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            altHeld_ = true;
            break;
        case Qt::Key_Escape:
            cancelRequested_ = true;
            break;
        case Qt::Key_F2:
            FileSearch();
            break;
        case Qt::Key_F4:
            WriteCommand();
            break;
        case Qt::Key_F10:
            close();
            break;
        default:
            break;
    }
}

void TMainForm::FormKeyUp(int key) {
    if (key == Qt::Key_Alt || key == Qt::Key_AltGr)
        altHeld_ = false;
}

bool TMainForm::IsKeyTarget(const QWidget* receiver) const {
    const QWidget* window = receiver->window();
    // A list's drop-down is a window of its own that still belongs here;
    // dialogs and boxes do not.
    const QWidget* owner = window;
    while (owner && owner->windowType() == Qt::Popup) {
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    }
    if (owner != this)
        return false;
    const QWidget* first = window->focusWidget() ? window->focusWidget() : window;
    return receiver == first;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto* receiver = qobject_cast<const QWidget*>(watched);
    if (!receiver || !IsKeyTarget(receiver))
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    if (type == QEvent::KeyPress) {
        Handle([this, key] { FormKeyDown(key); });
    } else {
        Handle([this, key] { FormKeyUp(key); });
    }
    // Not swallowed: the focused control and the system see the key too.
    return false;
}

void TMainForm::FileSearch() {
    cancelRequested_ = true;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kHexFilter));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setSizeGripEnabled(true);
    dialog.setDirectory(DialogDirectory());
    dialog.selectFile(FromPath(NamePart(setup_.File)));
    WidenColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty()) {
        MessageBox("File read error !");
        return;
    }
    fileValid_ = true;
    setup_.File = ToPath(chosen.front());
    fileEdit_->setText(FromPath(NamePart(setup_.File)));
}

QString TMainForm::DialogDirectory() const {
    const QString directory = FromPath(DirectoryPart(setup_.File));
    if (!directory.isEmpty() && QFileInfo(directory).isDir())
        return directory;
    return QDir::currentPath();
}

void TMainForm::ChooseFile(const std::string& path) {
    const QFileInfo file(FromPath(path));
    setup_.File = ToPath(file.absoluteFilePath());
    fileValid_ = file.isFile();
    fileEdit_->setText(FromPath(NamePart(setup_.File)));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Stays open unless the close handler runs to its end.
    event->ignore();
    Handle([this, event] {
        bool canClose = false;
        FormCloseQuery(canClose);
        if (!canClose)
            return;
        if (busy_) {
            // The download is still on the stack: the window goes when it
            // has returned.
            closeDeferred_ = true;
            return;
        }
        event->accept();
    });
}

void TMainForm::FormCloseQuery(bool& canClose) {
    cancelRequested_ = true;
    // A refused save throws: the port stays as it is and the window open,
    // and the next close tries again.
    if (settings_)
        settings_->Save(setup_);
    download_.ClosePort();
    canClose = true;
}

}  // namespace tervolt::ui
