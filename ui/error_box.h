// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The application's default error handler: an error that escaped a handler
// is shown in a box with the application's title, an error icon and OK, and
// the program goes on.

#include <QString>
#include <exception>

namespace tervolt::ui {

// The application's title: its task-bar entry and the error box's caption.
inline constexpr char kApplicationTitle[] = "Tervolt";

// The box text for an escaped error, with the "." rule applied.
QString ErrorMessage(const std::exception_ptr& error);

// Shows the modal error box for `error`. Never throws.
void ShowErrorBox(const std::exception_ptr& error) noexcept;

}  // namespace tervolt::ui
