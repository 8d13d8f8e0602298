#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The main job without hardware: installs what is missing, builds, starts the
# virtual target (tervolt-sim) on a pseudo-terminal, downloads the bundled
# example into it with tervolt-cli, stops the target and shows that what it
# received is the example's program memory. Leaves no process behind.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir="${BUILD_DIR:-build}"
example="$root/examples/blink877a.hex"

scripts/install-deps.sh
scripts/build.sh

case "$build_dir" in
    /*) bin="$build_dir" ;;
    *) bin="$root/$build_dir" ;;
esac
sim="$bin/tools/tervolt-sim"
cli="$bin/cli/tervolt-cli"

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The bytes of a HEX file from byte address $2 up to (not including) $3, one
# "address byte" pair a line. Program memory is bytes 0 to 0x4000 (words
# below 0x2000), the configuration region 0x4000 to 0x4200, EEPROM data from
# 0x4200 on.
region_bytes() {
    awk -v from="$2" -v to="$3" '
        function hex(s,    i, v) {
            v = 0
            for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1
            return v
        }
        {
            sub(/\r$/, "")
            if (substr($0, 1, 1) != ":") next
            type = substr($0, 8, 2)
            if (type == "04") { base = hex(substr($0, 10, 4)) * 65536; next }
            if (type != "00") next
            n = hex(substr($0, 2, 2)); at = base + hex(substr($0, 4, 4))
            for (k = 0; k < n; k++)
                if (at + k >= from && at + k < to) printf "%05X %s\n", at + k, substr($0, 10 + 2 * k, 2)
        }' "$1"
}

echo
echo "== Starting the virtual target"
"$sim" --pace --once --link "$work/ttyPIC" --dump "$work/dump.hex" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
tries=0
while [ ! -L "$work/ttyPIC" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "tervolt-sim did not start:" >&2
        cat "$work/sim.err" >&2
        exit 1
    fi
    sleep 0.05
done
echo "tervolt-sim answers on $(head -n 1 "$work/sim.out") (linked as $work/ttyPIC)"

echo
echo "== Downloading examples/blink877a.hex"
echo "\$ tervolt-cli --port $work/ttyPIC --speed 19200 examples/blink877a.hex"
status=0
(cd "$work" && "$cli" --port "$work/ttyPIC" --speed 19200 "$example") || status=$?
if [ "$status" -ne 0 ]; then
    echo "tervolt-cli ended with exit status $status" >&2
    exit "$status"
fi

# With --once the target ends by itself after the end command.
wait "$sim_pid" || true
sim_pid=""
sed 's/^/    /' "$work/sim.err"

echo
echo "== Comparing the target's memory with the file"
region_bytes "$example" 0 16384 >"$work/file.bytes"
region_bytes "$work/dump.hex" 0 16384 >"$work/dump.bytes"
if ! diff -u "$work/file.bytes" "$work/dump.bytes"; then
    echo "The program memory the target received differs from the file." >&2
    exit 1
fi
bytes=$(wc -l <"$work/file.bytes" | tr -d ' ')
echo "Program memory matches: $bytes bytes ($((bytes / 2)) words) from examples/blink877a.hex."
if [ -n "$(region_bytes "$work/dump.hex" 16384 1048576)" ]; then
    echo "Unexpected: the target received configuration or EEPROM data." >&2
    exit 1
fi
echo "The configuration word was skipped, and the EEPROM data left alone (add --eeprom to write it)."
