// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The system writes its two-line messages with "\n\r" (and one with "\r\n");
// a box shows each such pair, and a lone CR or LF, as one line break.

#include <QString>
#include <string>

namespace tervolt::ui {

QString BoxText(const std::string& text);

}  // namespace tervolt::ui
