// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/program.h"

#include <QApplication>

#include "ui/main_window.h"
#include "ui/quit_signals.h"

namespace tervolt::ui {

int RunProgram(QApplication& app, const WindowStart& start) {
    MainWindow mainWindow;
    if (start.hexFile)
        mainWindow.ChooseFile(*start.hexFile);
    // A signal to quit ends the program however the window stands.
    QuitSignals quit([&mainWindow] { mainWindow.EndBySignal(); });
    // The window gone is the program's end, whatever else is still up.
    QObject::connect(&mainWindow, &MainWindow::Closed, &app, &QCoreApplication::quit);
    mainWindow.show();
    return app.exec();
}

}  // namespace tervolt::ui
