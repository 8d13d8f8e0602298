// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A fresh directory per test, removed with everything in it afterwards, and
// the few file helpers the settings tests share. Only the standard library,
// so the Windows build's settings tests use it too.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace tervolt::test {

class TempDir {
public:
    TempDir() {
        const auto base = std::filesystem::temp_directory_path();
        static unsigned counter = 0;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto candidate = base / ("tervolt-settings-" + std::to_string(stamp) + "-" +
                                           std::to_string(++counter));
            // create_directory is false for a name that is taken already.
            if (std::filesystem::create_directory(candidate)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace);
                // The real name, as the current directory reports it.
                path_ = std::filesystem::canonical(candidate).generic_string();
                return;
            }
        }
        throw std::runtime_error("no fresh temporary directory");
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken permissions away; give them back to clean up.
        const auto all = std::filesystem::perms::owner_all;
        const auto replace = std::filesystem::perm_options::replace;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            std::filesystem::permissions(entry.path(), all, replace, ignored);
        }
        std::filesystem::permissions(path_, all, replace, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory with a "/" at the end, as the program directory is.
    std::string Dir() const { return path_ + "/"; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names of everything in the directory.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tervolt::test
