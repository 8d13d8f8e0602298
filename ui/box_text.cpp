// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/box_text.h"

namespace tervolt::ui {

QString BoxText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            lines += c;
            continue;
        }
        lines += '\n';
        const char pair = c == '\n' ? '\r' : '\n';
        if (i + 1 < text.size() && text[i + 1] == pair)
            ++i;
    }
    return QString::fromStdString(lines);
}

}  // namespace tervolt::ui
