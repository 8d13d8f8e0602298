// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Program start: the main window created, shown and served until it closes.

#include "ui/window_arguments.h"

class QApplication;

namespace tervolt::ui {

int RunProgram(QApplication& app, const WindowStart& start = {});

}  // namespace tervolt::ui
