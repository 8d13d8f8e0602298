// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/box_text.h"

#include "window/window_core.h"

namespace tervolt::ui {

// Passes the text through window::BoxLines, then converts the UTF-8 result for Qt.
QString BoxText(const std::string& text) {
    return QString::fromStdString(window::BoxLines(text));
}

}  // namespace tervolt::ui
