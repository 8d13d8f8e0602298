#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tervolt optimised in build-bench/ (or $BENCH_BUILD_DIR) and runs the
# benchmarks: host cost per write exchange (command line and window) against
# the bare pty round trip, paced downloads of an 8K-word program at the six
# speeds against a bare host, the same program into 1, 4, 8 and 16 boards at
# once, the program at 56000 Bd through ser2net on loopback against the same
# target directly, HEX reading rate and peak memory, tervolt-cli idle after
# its download (--watch, --monitor --watch and --monitor) over a minute each
# (ten seconds with --quick), and the consoles of the command line and the
# window under a 100 MB stream. Every verdict but the window console's and
# the idle runs' is a ratio of two figures from the same run; the window
# console's is its longest wait between two timer ticks against the tenth of
# a second within which a key must be answered, the idle runs' their CPU
# time against a tenth of a percent of the minute. Takes about twelve
# minutes, nearly all of it the paced downloads at the real line times.
# Arguments go to tervolt-bench (--word-time MICROSECONDS, --quick); --quick
# streams 10 MB to the window.
set -eu
cd "$(dirname "$0")/.."
build_dir="${BENCH_BUILD_DIR:-build-bench}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTERVOLT_BUILD_TESTS=OFF >/dev/null
targets="tervolt-bench tervolt-bench-monitor tervolt-bench-network"
if grep -q '^TERVOLT_BUILD_GUI:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    targets="$targets tervolt-bench-window tervolt-bench-window-console"
fi
# shellcheck disable=SC2086
cmake --build "$build_dir" -j "$(nproc)" --target $targets >/dev/null

echo "Tervolt benchmark, $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
quick=""
for arg in "$@"; do
    [ "$arg" = "--quick" ] && quick="--quick"
done
if [ -x "$build_dir/bench/tervolt-bench-window" ]; then
    QT_QPA_PLATFORM=offscreen "$build_dir/bench/tervolt-bench-window" $quick 2>/dev/null
else
    echo "Window: not built (TERVOLT_BUILD_GUI is off or Qt is missing), not measured"
fi
echo
"$build_dir/bench/tervolt-bench" "$@"
echo
# A board through ser2net on 127.0.0.1 against the same board directly:
# the paced download's times and ratio, and the time per exchange.
"$build_dir/bench/tervolt-bench-network" $quick
echo
# The console under a 100 MB stream: byte for byte to stdout and the log,
# its CPU time per MB and peak memory.
"$build_dir/bench/tervolt-bench-monitor"
# The window's console under the same stream: the longest gap between two
# ticks of a timer in its event loop, bytes shown per second, CPU and memory.
echo
if [ -x "$build_dir/bench/tervolt-bench-window-console" ]; then
    # shellcheck disable=SC2046
    QT_QPA_PLATFORM=offscreen "$build_dir/bench/tervolt-bench-window-console" \
        $([ -n "$quick" ] && echo 10000000) 2>/dev/null
else
    echo "Window's console: not built (TERVOLT_BUILD_GUI is off or Qt is missing), not measured"
fi
