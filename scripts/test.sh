#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds, and runs the whole test suite; then the
# Windows build's suites and end-to-end download under Wine, its window
# driven under Wine on a virtual display, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target
# for a short fixed time when clang is present.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/build-windows.sh
scripts/wine-tests.sh
scripts/wine-window-tests.sh
scripts/sanitize.sh
scripts/fuzz.sh
