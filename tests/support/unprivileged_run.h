// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Some faults show only where file permissions hold, and root ignores them
// (the suite runs as root in CI). Such a case runs itself again in a child,
// as an ordinary user: under setpriv as nobody (65534) when the suite is
// root. The child is this very test program, asked for that one case by its
// own runner's arguments; a copy of it is run, so that a build tree nobody
// may enter does not stop it. The case knows it is the child because root
// it is not.

#include <cstdlib>
#include <string>
#include <vector>

namespace tervolt::test {

inline constexpr unsigned kUnprivilegedId = 65534;

// Whether this process runs as root, where permissions do not hold.
bool RunsAsRoot();

struct UnprivilegedEnd {
    bool exited = false;  // ended by exit(), not by a signal or the time limit
    int status = -1;      // its exit status
    std::string output;   // stdout and stderr together
};

// Where `path`, a file the unprivileged child needs, can be read: in a
// copy beside the child's program when the child runs from one (the build
// and source trees may lie under a home nobody can enter), else itself.
inline std::string Reachable(const std::string& path) {
    const char* copies = std::getenv("TERVOLT_UNPRIVILEGED_COPIES");
    if (!copies)
        return path;
    return std::string(copies) + "/" + path.substr(path.rfind('/') + 1);
}

// Runs this test program with `args` as nobody, in a directory of its own
// where it may write nothing, with HOME and TMPDIR in a scratch directory
// it owns; stdin is /dev/null. Waits
// at most a minute, then kills it.
// `files` are copied beside the program for it to read (see Reachable).
UnprivilegedEnd RunSelfUnprivileged(const std::vector<std::string>& args,
                                    const std::vector<std::string>& files = {});

}  // namespace tervolt::test
