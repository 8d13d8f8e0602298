// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/run_error.h"

namespace tervolt::ui {

QString ErrorMessage(const std::exception_ptr& error) {
    std::string what;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        what = "Out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "Unknown error";
    }
    return QString::fromStdString(ErrorBoxText(what));
}

void ShowErrorBox(const std::exception_ptr& error) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                        ErrorMessage(error), QMessageBox::Ok, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ErrorBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
        // Nothing is left to tell the operator with; the program goes on.
    }
}

}  // namespace tervolt::ui
