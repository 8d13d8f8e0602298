// SPDX-License-Identifier: GPL-2.0-or-later
// The operator a download reports to, carried by the window.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <iostream>

#include "base/version.h"
#include "engine/run_error.h"
#include "ui/box_text.h"
#include "ui/main_form.h"

namespace tervolt::ui {

void TMainForm::MessageBox(const std::string& text) {
    if (ending_) {
        // Nobody may be there to answer it, and the program is to end.
        std::cerr << "tervolt: " << BoxText(text).toStdString() << '\n';
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kWindowTitle), BoxText(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMainForm::Info(const std::string& text) {
    infoEdit_->setText(QString::fromStdString(text));
}

void TMainForm::Progress(int percent) {
    progressBar_->setValue(percent);
}

void TMainForm::Beep() {
    QApplication::beep();
}

void TMainForm::Pump() {
    QCoreApplication::processEvents();
}

void TMainForm::Wait(std::chrono::milliseconds duration) {
    resetTimer_->start(duration);
    if (!resetTimer_->isActive())
        throw RunError("Not enough timers available");
    // Timer1Timer stops it on the first tick.
    while (resetTimer_->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TMainForm::EepromOn() {
    return eepromBox_->isChecked();
}

}  // namespace tervolt::ui
