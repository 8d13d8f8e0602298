// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/program.h"

#include <QApplication>

#include "ui/main_form.h"

namespace tervolt::ui {

int RunProgram(QApplication& app, const WindowStart& start) {
    TMainForm form;
    if (start.hexFile)
        form.ChooseFile(*start.hexFile);
    form.show();
    return app.exec();
}

}  // namespace tervolt::ui
