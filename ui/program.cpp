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
    // A signal to quit ends the program however the window stands.
    QuitSignals quit([&form] { form.EndBySignal(); });
    // The window gone is the program's end, whatever else is still up.
    QObject::connect(&form, &TMainForm::Closed, &app, &QCoreApplication::quit);
    form.show();
    return app.exec();
}

}  // namespace tervolt::ui
