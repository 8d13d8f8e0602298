// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: a name is its bytes.
#include "base/system_path.h"

#include <system_error>

namespace tervolt::base {

std::filesystem::path SystemPath(const std::string& path) {
    return std::filesystem::path(path);
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace tervolt::base
