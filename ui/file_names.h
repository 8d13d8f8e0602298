// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// File names between the system and Qt. The system's names are bytes, and
// Linux allows any bytes in them; Qt's are text, and bytes that are not
// UTF-8 come back from it as U+FFFD. The window therefore keeps the bytes
// it was given and uses text only to show a name, or to find the bytes
// again when a name comes back from Qt's file dialog.

#include <QString>
#include <optional>
#include <string>

#include "window/window_core.h"

namespace tervolt::ui {

// The name as text, for showing; bytes that are not UTF-8 show as U+FFFD.
QString FromPath(const std::string& path);
// The text's own bytes, right for every name that came in as valid text.
std::string ToPath(const QString& path);

// Bytes throughout, as the core keeps them.
using window::AbsolutePath;
using window::IsRegularFile;

// The bytes of the existing file or directory that Qt shows as the absolute
// `path`: each part of it that does not exist as text is the one entry of
// its directory that shows as that text. None when no such entry, or more
// than one, is there.
std::optional<std::string> OnDiskPath(const QString& path);

}  // namespace tervolt::ui
