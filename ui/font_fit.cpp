// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/font_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>

namespace tervolt::ui {
namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int kLineEditMargin = 2;

// The height tested is the font's line height, whatever the text, so even an empty text fails in
// an area too low for the font.
bool Fits(const QFontMetrics& metrics, const QString& text, const QRect& area) {
    return metrics.horizontalAdvance(text) <= area.width() && metrics.height() <= area.height();
}

}  // namespace

bool TextFits(const QLabel& label) {
    return Fits(label.fontMetrics(), label.text(), label.rect());
}

bool TextFits(const QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // The style reserves different room for each kind: a check box loses the width of its
    // indicator, a push button that of its border. Any button that is not a QCheckBox is measured
    // as a push button.
    const bool check = qobject_cast<const QCheckBox*>(&button) != nullptr;
    const QRect area = button.style()->subElementRect(
        check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, &button);
    return Fits(button.fontMetrics(), button.text(), area);
}

bool TextFits(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.subControls = QStyle::SC_All;
    // The style draws the label one pixel in from each side of the field.
    const QRect area =
        combo.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo)
            .adjusted(1, 0, -1, 0);
    // All items are measured, not just the current one, so a later choice cannot outgrow the
    // field. An empty list fits.
    for (int i = 0; i < combo.count(); ++i) {
        if (!Fits(combo.fontMetrics(), combo.itemText(i), area))
            return false;
    }
    return true;
}

// The text comes from the caller and not from the box, so a text can be tried before it is ever
// shown. The option is filled as QLineEdit fills its own, sunken state included, and the side
// margins then take 2 + 2 = 4 pixels off the width.
bool TextFits(const QLineEdit& edit, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    option.state |= QStyle::State_Sunken;
    const QMargins margins = edit.textMargins();
    const QRect area = edit.style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                           .marginsRemoved(margins)
                           .adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
    return Fits(edit.fontMetrics(), text, area);
}

}  // namespace tervolt::ui
