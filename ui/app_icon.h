// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tervolt's own icon, a chip with a lightning bolt, at every size it is drawn in.

#include <QIcon>

namespace tervolt::ui {

QIcon AppIcon();

}  // namespace tervolt::ui
