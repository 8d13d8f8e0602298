// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/program.h"

#include <QApplication>

#include "ui/main_form.h"
#include "ui/quit_signals.h"

namespace tervolt::ui {

int RunProgram(QApplication& app) {
    TMainForm form;
    // A signal to quit closes the window as the operator would.
    QuitSignals quit([&form] { form.close(); });
    form.show();
    return app.exec();
}

}  // namespace tervolt::ui
