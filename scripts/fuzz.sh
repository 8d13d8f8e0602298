#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ (or
# $FUZZ_BUILD_DIR) and runs each for FUZZ_SECONDS seconds (default 30) from
# its seed corpus in fuzz/corpus/<target>/. New inputs the fuzzer finds go to
# a scratch directory, so the corpus in the repository stays small. A crash
# stops the script with its reproducer saved in the build directory.
# Without clang it says so and does nothing. Further arguments go to cmake's
# configuration (scripts/test.sh passes -DTERVOLT_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ not found, fuzz targets skipped"
    exit 0
fi

cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTERVOLT_BUILD_GUI=OFF -DTERVOLT_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build_dir" --target tervolt_fuzz_targets -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

ran=0
failed=0
for exe in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=${exe##*/fuzz_}
    mkdir -p "$scratch/$name"
    echo "fuzz: $name for ${seconds}s"
    if (cd "$build_dir" && "$root/$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$scratch/$name" "$root/fuzz/corpus/$name" \
            >"$scratch/$name.log" 2>&1); then
        tail -n 12 "$scratch/$name.log" | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' || true
        ran=$((ran + 1))
    else
        tail -n 40 "$scratch/$name.log"
        echo "fuzz: $name FAILED (reproducer in $build_dir/)"
        failed=$((failed + 1))
    fi
done
echo "fuzz: $ran passed, $failed failed"
[ "$failed" -eq 0 ]
