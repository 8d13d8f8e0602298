// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The UTF-16 side of base/system_path.h, for the Windows files: every name
// a W call of the system takes is made here, and every name the system
// gives back is read here.

#include <optional>
#include <string>
#include <string_view>

namespace tervolt::base {

// The UTF-16 text of a name the program carries, for a control or a dialog.
// Text that is not UTF-8 is read in the system's ANSI code page, as a
// tervolt.ini saved by an editor in that code page holds it.
std::wstring WideName(std::string_view name);

// The name a W call of the system takes for `path`. A path whose full form
// is too long for the system's plain limit (MAX_PATH) is given in that full
// form after "\\?\", which the file calls take up to 32,767 characters
// long whatever the system's long-path setting says.
std::wstring SystemName(std::string_view path);

// Whether `path` is longer than any Windows file system or file call takes:
// a part of more than 255 characters, or more than 32,767 in all. Of such a
// name the system may only say that nothing is there.
bool TooLongForTheSystem(std::string_view path);

// The program's text (UTF-8) for a name the system gave, or nothing when it
// is no Unicode text (a lone surrogate, which NTFS allows in a name): no
// text could name that file again.
std::optional<std::string> NameText(std::wstring_view name);

}  // namespace tervolt::base
