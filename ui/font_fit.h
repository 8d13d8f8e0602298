// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Whether a control's text shows in full at the control's current font and
// size: the window keeps the sizes of its design and shrinks its font until
// every text fits, since the desktop's sans font is wider than the one the
// design was made with.

#include <QString>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tervolt::ui {

bool TextFits(const QLabel& label);
// Push buttons and check boxes: the text within the style's contents rect.
bool TextFits(const QAbstractButton& button);
// Every item of the list within the closed box's text field.
bool TextFits(const QComboBox& combo);
// `text` within the edit box's text area.
bool TextFits(const QLineEdit& edit, const QString& text);

}  // namespace tervolt::ui
