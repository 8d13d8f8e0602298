#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs accessibility_test.py against the Qt window on a virtual X display,
# with a D-Bus session and the AT-SPI bus of its own: the window with a
# download into the virtual target on a pseudo-terminal, or the first
# start's box.
# Usage: accessibility_test.sh window|box SOURCE_DIR BINARY_DIR
set -eu
mode=$1
source_dir=$2
binary_dir=$3
launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x "$launcher" ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "skipped: python3-pyatspi is not installed"; exit 77; }

if [ -z "${TERVOLT_A11Y_INSIDE:-}" ]; then
    export TERVOLT_A11Y_INSIDE=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        dbus-run-session -- sh "$0" "$@"
fi

work=$(mktemp -d)
bus_pid="" sim_pid="" window_pid=""
cleanup() {
    for pid in $window_pid $sim_pid $bus_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus_pid=$!

mkdir "$work/app"
if [ "$mode" = window ]; then
    "$binary_dir/tools/tervolt-sim" --link "$work/ttyPIC" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    printf '[Setup]\nFile=%s\nPort=COM1\nSpeed=19200\nEeprom=0\n[Ports]\nCOM1=%s\n' \
        "$source_dir/examples/blink877a.hex" "$work/ttyPIC" >"$work/app/tervolt.ini"
fi
(cd "$work/app" && QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    exec "$binary_dir/ui/tervolt") >"$work/window.log" 2>&1 &
window_pid=$!

# What the Python side runs once it listens: F4 to the window.
cat >"$work/press" <<'END'
#!/bin/sh
window=$(xdotool search --sync --onlyvisible --name '^Tervolt 1\.07$' | head -n 1)
xdotool windowfocus --sync "$window" key F4
END
chmod +x "$work/press"
status=0
timeout 120 /usr/bin/python3 "$source_dir/tests/ui/accessibility_test.py" "$mode" "$work/press" ||
    status=$?
[ "$status" -eq 0 ] || { cat "$work/window.log"; exit 1; }
