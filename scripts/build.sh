#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Configures and builds Tervolt into build/ (or the directory in $BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir" -j "$(nproc)"
