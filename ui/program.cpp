// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/program.h"

#include <QApplication>

#include "ui/main_form.h"

namespace tervolt::ui {

int RunProgram(QApplication& app) {
    TMainForm form;
    form.show();
    return app.exec();
}

}  // namespace tervolt::ui
