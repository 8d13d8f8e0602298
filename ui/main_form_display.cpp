// SPDX-License-Identifier: GPL-2.0-or-later
// The display operations the engine uses, carried by the window.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include "base/version.h"
#include "engine/run_error.h"
#include "ui/box_text.h"
#include "ui/main_form.h"

namespace tervolt::ui {

void TMainForm::MessageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kWindowTitle), BoxText(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMainForm::Info(const std::string& text) {
    Edit2->setText(QString::fromStdString(text));
}

void TMainForm::Progress(int percent) {
    ProgressBar1->setValue(percent);
}

void TMainForm::Beep() {
    QApplication::beep();
}

void TMainForm::PumpEvents() {
    QCoreApplication::processEvents();
}

void TMainForm::TimerWait() {
    Timer1->start();
    if (!Timer1->isActive())
        throw RunError("Not enough timers available");
    // Timer1Timer stops it on the first tick.
    while (Timer1->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TMainForm::EepromState() {
    return CheckBox1->isChecked();
}

}  // namespace tervolt::ui
