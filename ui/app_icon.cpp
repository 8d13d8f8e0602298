// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/app_icon.h"

namespace tervolt::ui {

// Builds the icon from six square PNG resources, so Qt can choose by the size drawn.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/tervolt/icons/tervolt-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace tervolt::ui
