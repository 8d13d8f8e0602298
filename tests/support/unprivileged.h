// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tests of file permissions mean nothing to root, who passes every check,
// and the suite often runs as root (CI, containers). There such a test runs
// again in a child process as the unprivileged user nobody, through
// setpriv, so that it is tested everywhere rather than skipped.

#include <string>
#include <vector>

#include "tests/support/unprivileged_run.h"

namespace tervolt::test {

// Call first in a test that needs an unprivileged user. False when this
// process is unprivileged: the test goes on with its body. True when the
// body has run in an unprivileged child (its failures recorded here) or
// cannot run unprivileged at all (the test is then skipped): return at once.
// `files`: what the body reads that an ordinary user may not reach where it
// stands (programs, examples); the body names them through Reachable.
bool RanUnprivilegedElsewhere(const std::vector<std::string>& files = {});

}  // namespace tervolt::test
