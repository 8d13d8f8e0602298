#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs clang-tidy (Debian's clang-tidy) with the checks in .clang-tidy over
# the product code as build/ (or $BUILD_DIR) compiles it, through its
# compile_commands.json (scripts/build.sh makes it), a file per core at once
# ($JOBS sets how many), and fails on any finding. The product's headers are
# checked as the sources include them. Tests, fuzz targets, the benchmark and
# generated files are not checked, nor the *_win32 files: the native build
# does not compile them.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${BUILD_DIR:-build}"
if ! command -v run-clang-tidy >/dev/null 2>&1; then
    echo "tidy: run-clang-tidy not found (Debian package clang-tidy)" >&2
    exit 1
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "tidy: no $build_dir/compile_commands.json: run scripts/build.sh first" >&2
    exit 1
fi

product="$root/(base|ports|serial|engine|settings|monitor|window|ui|cli|tools)/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT INT TERM
status=0
# The build's commands come from GCC, whose warning options clang may not
# know (-Wno-restrict, set for GCC 12 alone): no finding of ours.
run-clang-tidy -quiet -p "$build_dir" -j "${JOBS:-$(nproc)}" -header-filter="^$product" \
    -extra-arg=-Wno-unknown-warning-option "^$product.*\\.cpp\$" >"$log" 2>&1 || status=$?

# Each file's command line and clang's count of warnings it kept back are
# not findings.
if [ -t 1 ]; then
    grep -v -E '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? generated\.$' "$log" || true
else
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -E '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? generated\.$' || true
fi
files=$(grep -c -E '^clang-tidy(-[0-9]+)? ' "$log" || true)
if [ "$status" -ne 0 ]; then
    echo "tidy: findings in the product code ($files files checked)" >&2
    exit 1
fi
echo "tidy: $files files clean"
