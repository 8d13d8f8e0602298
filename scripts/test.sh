#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds, and runs the whole test suite; checks the
# product code with clang-tidy (scripts/tidy.sh); then the
# Windows build's suites and end-to-end download under Wine, its window
# driven under Wine on a virtual display, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target
# for a short fixed time when clang is present. Every build here treats
# warnings as errors.
set -eu
cd "$(dirname "$0")/.."
werror=-DTERVOLT_WERROR=ON
scripts/install-deps.sh
scripts/build.sh "$werror"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/tidy.sh
scripts/build-windows.sh "$werror"
scripts/wine-tests.sh
scripts/wine-window-tests.sh
scripts/sanitize.sh "$werror"
scripts/fuzz.sh "$werror"
