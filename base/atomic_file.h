// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Replacing a file so that no reader ever sees it half written: the new text
// goes to a temporary file beside it, is flushed to the disk, and is renamed
// over the old one.

#include <string>
#include <string_view>

namespace tervolt::base {

// Replaces the file at `path` (or creates it) with `text`. A symbolic link
// is followed, so the file it names is replaced; an existing file keeps its
// permissions (and, where allowed, its owner), and one this process may not
// write is refused. False when the system refuses any step, with errno
// saying why: the old file is then as it was, and no temporary file is left
// behind.
//
// OnDisk waits until the new text and the rename have reached the disk, so
// a power cut leaves the old file or the new one. Visible only renames the
// complete file into place: every reader sees all of it at once, but the
// caller does not wait for a slow disk (a test bed's dump, gone at reboot
// anyway, must not hold up its answer to the host).
enum class Durability { OnDisk, Visible };
bool ReplaceFileAtomically(const std::string& path, std::string_view text,
                           Durability durability = Durability::OnDisk);

}  // namespace tervolt::base
