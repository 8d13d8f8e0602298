// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/tervolt_application.h"

#include <exception>

#include "ui/app_icon.h"
#include "ui/error_box.h"

namespace tervolt::ui {

TervoltApplication::TervoltApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: Qt would append it to every window title.
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    setDesktopFileName(QStringLiteral("tervolt"));
    setWindowIcon(AppIcon());
}

bool TervoltApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowErrorBox(std::current_exception());
        return false;
    }
}

}  // namespace tervolt::ui
