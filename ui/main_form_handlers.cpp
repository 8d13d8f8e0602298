// SPDX-License-Identifier: GPL-2.0-or-later
// The window's handlers: commands, lists, keys with the Alt rule, the choice
// of the HEX file, and closing.

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>

#include "settings/port_discovery.h"
#include "settings/port_lookup.h"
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

}  // namespace

void TMainForm::ConnectHandlers() {
    connect(Button1, &QPushButton::clicked, this, [this] { Handle([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Handle([this] { Button3Click(); }); });
    // activated: only the operator's choice, not the selection made at load.
    connect(ComboBox2, &QComboBox::activated, this,
            [this] { Handle([this] { ComboBox2Change(); }); });
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { Handle([this] { ComboBox1Change(); }); });
    // toggled: the operator's click and the tick set at load alike.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Handle([this] { CheckBox1Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Handle([this] { Timer1Timer(); }); });
    // The session's shutdown query is a close request too; a close that
    // fails (the settings could not be saved) answers it with no.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!close() && !closeDeferred_)
            manager.cancel();
    });
    // KeyPreview: every key reaches the window before the focused control.
    qApp->installEventFilter(this);
    // The closed list shows the tooltip of the port chosen.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this](int index) {
        ComboBox2->setToolTip(ComboBox2->itemData(index, Qt::ToolTipRole).toString());
    });
}

void TMainForm::ShowPortDevices() {
    const std::vector<SerialPortInfo> found = DiscoverSerialPorts();
    for (int i = 0; i < ComboBox2->count(); ++i) {
        const std::string text = DescribeComPort(i + 1, engine_.Ports.Mapped(i + 1), found);
        ComboBox2->setItemData(i, QString::fromStdString(text), Qt::ToolTipRole);
    }
    ComboBox2->setToolTip(ComboBox2->currentData(Qt::ToolTipRole).toString());
}

void TMainForm::WatchPorts() {
    if (portMonitor_.Fd() < 0)
        return;
    portNotifier_ = new QSocketNotifier(portMonitor_.Fd(), QSocketNotifier::Read, this);
    // Only the tooltips change: a download under way keeps the port it
    // opened, and the choice of port stays the operator's.
    connect(portNotifier_, &QSocketNotifier::activated, this, [this] {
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
    if (!closeDeferred_ || engine_.Busy)
        return;
    closeDeferred_ = false;
    close();
}

void TMainForm::FormCreate() {
    engine_.Busy = false;
    setWindowTitle(QStringLiteral("Tervolt 1.07"));
    settings_ = std::make_unique<SettingsFile>(ProgramDirFromCwd());
    engine_.Ports = settings_->LoadPorts();
    const SetupView view = settings_->Load(engine_.Setup);
    Edit1->setText(FromPath(view.fileName));
    ShowPortDevices();
    ComboBox2->setCurrentIndex(view.portIndex);
    ComboBox1->setCurrentIndex(view.speedIndex);
    CheckBox1->setChecked(view.eepromTicked);
    engine_.FileValid = view.fileValid;
}

void TMainForm::Button1Click() {
    FileSearch();
}

void TMainForm::Button2Click() {
    engine_.WriteCommand();
}

void TMainForm::Button3Click() {
    engine_.CancelRequested = true;
}

void TMainForm::ComboBox2Change() {
    engine_.CancelRequested = true;
    engine_.Setup.Port = ComboBox2->currentText().toStdString();
}

void TMainForm::ComboBox1Change() {
    engine_.CancelRequested = true;
    engine_.Setup.Speed = ComboBox1->currentText().toStdString();
}

void TMainForm::CheckBox1Click() {
    engine_.CancelRequested = true;
    engine_.Setup.Eeprom = CheckBox1->isChecked() ? 1 : 0;
}

void TMainForm::Timer1Timer() {
    Timer1->stop();
}

void TMainForm::FormKeyDown(int key) {
    if (engine_.AltHeld)
        return;
    switch (key) {
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            engine_.AltHeld = true;
            break;
        case Qt::Key_Escape:
            engine_.CancelRequested = true;
            break;
        case Qt::Key_F2:
            FileSearch();
            break;
        case Qt::Key_F4:
            engine_.WriteCommand();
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
        engine_.AltHeld = false;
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
    engine_.CancelRequested = true;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromLatin1(kHexFilter));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setSizeGripEnabled(true);
    dialog.setDirectory(FromPath(DirectoryPart(engine_.Setup.File)));
    dialog.selectFile(FromPath(NamePart(engine_.Setup.File)));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty()) {
        MessageBox("File read error !");
        return;
    }
    engine_.FileValid = true;
    engine_.Setup.File = ToPath(chosen.front());
    Edit1->setText(FromPath(NamePart(engine_.Setup.File)));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Stays open unless the close handler runs to its end.
    event->ignore();
    Handle([this, event] {
        bool canClose = false;
        FormCloseQuery(canClose);
        if (!canClose)
            return;
        if (engine_.Busy) {
            // The download is still on the stack: the window goes when it
            // has returned.
            closeDeferred_ = true;
            return;
        }
        event->accept();
    });
}

void TMainForm::FormCloseQuery(bool& canClose) {
    engine_.CancelRequested = true;
    // A refused save throws: the port stays as it is and the window open,
    // and the next close tries again.
    if (settings_)
        settings_->Save(engine_.Setup);
    engine_.CloseCom();
    canClose = true;
}

}  // namespace tervolt::ui
