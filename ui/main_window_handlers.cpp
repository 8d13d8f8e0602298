// SPDX-License-Identifier: GPL-2.0-or-later
// The window's Qt events handed to the core: buttons, lists, the EEPROM box,
// the reset timer, keys before the focused control, closing, and ports that
// come or go.

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include "ui/main_window.h"

namespace tervolt::ui {
namespace {

window::Key ToKey(int key) {
    switch (key) {
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return window::Key::Alt;
        case Qt::Key_Escape:
            return window::Key::Escape;
        case Qt::Key_F2:
            return window::Key::F2;
        case Qt::Key_F4:
            return window::Key::F4;
        case Qt::Key_F6:
            return window::Key::F6;
        case Qt::Key_F10:
            return window::Key::F10;
        default:
            return window::Key::Other;
    }
}

}  // namespace

void MainWindow::ConnectHandlers() {
    connect(searchButton_, &QPushButton::clicked, this, [this] { core_.OnSearchClicked(); });
    connect(writeButton_, &QPushButton::clicked, this, [this] { core_.OnWriteClicked(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { core_.OnCancelClicked(); });
    // activated: only the operator's choice, not the selection made at load.
    connect(portList_, &QComboBox::activated, this,
            [this](int index) { core_.OnPortChosen(index); });
    connect(speedList_, &QComboBox::activated, this,
            [this](int index) { core_.OnSpeedChosen(index); });
    // clicked: only the operator's; the core ticks the box at load itself.
    connect(eepromBox_, &QCheckBox::clicked, this,
            [this](bool ticked) { core_.OnEepromClicked(ticked); });
    connect(resetTimer_, &QTimer::timeout, this, [this] { core_.OnResetTimeout(); });
    // The session's shutdown query is a close request too; a close that
    // fails (the settings could not be saved) answers it with no.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!close() && lastCloseAnswer_ != window::CloseAnswer::Later)
            manager.cancel();
    });
    // KeyPreview: every key reaches the window before the focused control.
    qApp->installEventFilter(this);
    // The closed list shows the tooltip of the port chosen.
    connect(portList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        portList_->setToolTip(portList_->itemData(index, Qt::ToolTipRole).toString());
    });
}

void MainWindow::WatchPorts() {
    if (portMonitor_.Fd() < 0)
        return;
    portNotifier_ = std::make_unique<QSocketNotifier>(portMonitor_.Fd(), QSocketNotifier::Read);
    connect(portNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (portMonitor_.TakeChanges())
            core_.OnPortsChanged();
    });
}

bool MainWindow::IsKeyTarget(const QWidget* receiver) const {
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto* receiver = qobject_cast<const QWidget*>(watched);
    if (!receiver || !IsKeyTarget(receiver))
        return false;
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    const int key = keyEvent->key();
    if (type == QEvent::KeyPress) {
        core_.OnKeyDown(ToKey(key));
    } else {
        core_.OnKeyUp(ToKey(key));
    }
    // Not swallowed: the focused control and the system see the key too.
    // Except F4 on a list, which Qt takes to open it: here F4 writes, and
    // a list opened behind a download's back would stay open over it.
    // Alt+F4 still goes on to the system.
    return key == Qt::Key_F4 && qobject_cast<const QComboBox*>(receiver) &&
           !keyEvent->modifiers().testFlag(Qt::AltModifier);
}

void MainWindow::RequestClose() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Stays open unless the core allows the close now.
    event->ignore();
    lastCloseAnswer_ = core_.OnCloseRequest();
    if (lastCloseAnswer_ != window::CloseAnswer::Close)
        return;
    ClosePopups();
    event->accept();
    emit Closed();
}

void MainWindow::CloseModals() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    ClosePopups();
}

void MainWindow::ClosePopups() {
    // Each close uncovers the popup beneath, if any; one that will not
    // close ends the loop rather than spin on it.
    for (QWidget* popup = QApplication::activePopupWidget(); popup;) {
        popup->close();
        QWidget* next = QApplication::activePopupWidget();
        if (next == popup)
            break;
        popup = next;
    }
}

}  // namespace tervolt::ui
