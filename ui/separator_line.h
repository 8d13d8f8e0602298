// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A sunken line along one edge of its rectangle, the window's separator.

#include <QWidget>

namespace tervolt::ui {

class SeparatorLine : public QWidget {
    Q_OBJECT

public:
    enum class Shape { TopLine, BottomLine };

    SeparatorLine(Shape shape, QWidget* parent);
    Shape shape() const { return shape_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
};

}  // namespace tervolt::ui
