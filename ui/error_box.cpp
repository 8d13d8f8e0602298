// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace tervolt::ui {

void ShowErrorText(const std::string& text) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                        QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ErrorBox"));
        box.setTextFormat(Qt::PlainText);
        // A screen reader speaks a dialog's description as it opens.
        box.setAccessibleDescription(box.text());
        box.exec();
    } catch (...) {
        // Nothing is left to tell the operator with; the program goes on.
    }
}

void ShowErrorBox(const std::exception_ptr& error) noexcept {
    try {
        ShowErrorText(window::ErrorMessage(error));
    } catch (...) {
        // As above: the program goes on.
    }
}

}  // namespace tervolt::ui
