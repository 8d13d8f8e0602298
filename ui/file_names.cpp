// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/file_names.h"

#include <QFile>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace tervolt::ui {
namespace {

namespace fs = std::filesystem;

// Looks at the entry itself and not at what a link points to, so a symbolic link whose target is
// gone still counts as existing.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The one entry of `directory` that shows as `name`.
std::optional<fs::path> EntryShownAs(const fs::path& directory, const QString& name) {
    std::error_code error;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path entry = it->path().filename();
        // Disk bytes are compared in their shown form: the names 61 FF and 61 FE both show as "a"
        // followed by U+FFFD, so a directory holding both gives no answer for that text.
        if (FromPath(entry.native()) != name)
            continue;
        if (found)
            return std::nullopt;  // two names show alike: neither is sure
        found = entry;
    }
    return found;
}

}  // namespace

QString FromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> OnDiskPath(const QString& path) {
    const std::string asText = ToPath(path);
    if (Exists(asText))
        return asText;
    // The walk below starts at the root, so a relative path cannot be followed.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    fs::path found("/");
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const fs::path next = found / ToPath(part);
        // A part that exists as text costs no directory scan; only the others are looked up by how
        // they show, under the bytes found so far.
        if (Exists(next)) {
            found = next;
            continue;
        }
        const std::optional<fs::path> entry = EntryShownAs(found, part);
        if (!entry)
            return std::nullopt;
        found /= *entry;
    }
    return found.native();
}

}  // namespace tervolt::ui
