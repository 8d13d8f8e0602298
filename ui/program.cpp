// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/program.h"

#include <QApplication>

#include "ui/main_form.h"
#include "ui/quit_signals.h"

namespace tervolt::ui {

int RunProgram(QApplication& app, const WindowStart& start) {
    TMainForm form;
    if (start.hexFile)
        form.ChooseFile(*start.hexFile);
    // A signal to quit closes the window as the operator would.
    QuitSignals quit([&form] { form.close(); });
    form.show();
    return app.exec();
}

}  // namespace tervolt::ui
