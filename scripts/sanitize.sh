#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize/ (or $SANITIZE_BUILD_DIR) and runs it with ctest.
# SANITIZE_GUI=0 leaves the Qt window and its tests out of this build.
# Further arguments go to cmake's configuration (scripts/test.sh passes
# -DTERVOLT_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
build_dir="${SANITIZE_BUILD_DIR:-build-sanitize}"
gui=ON
if [ "${SANITIZE_GUI:-1}" = 0 ]; then
    gui=OFF
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLT_SANITIZE=ON \
    -DTERVOLT_BUILD_GUI="$gui" "$@"
cmake --build "$build_dir" -j "$(nproc)"

# Any report fails the test that caused it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
