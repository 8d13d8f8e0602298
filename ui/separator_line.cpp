// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/separator_line.h"

#include <QPainter>

namespace tervolt::ui {

SeparatorLine::SeparatorLine(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Lowered: the shadow line above, the highlight line below it.
    const int y = shape_ == Shape::TopLine ? 0 : height() - 2;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, y, width() - 1, y);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, y + 1, width() - 1, y + 1);
}

}  // namespace tervolt::ui
