// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The application's default error handler: an error that escaped a handler
// is shown in a box with the application's title, an error icon and OK, and
// the program goes on.

#include <exception>
#include <string>

#include "window/window_core.h"

namespace tervolt::ui {

using window::kApplicationTitle;

// Shows the modal error box with `text`. Never throws.
void ShowErrorText(const std::string& text) noexcept;

// Shows the modal error box for `error`, with the "." rule applied. Never
// throws.
void ShowErrorBox(const std::exception_ptr& error) noexcept;

}  // namespace tervolt::ui
