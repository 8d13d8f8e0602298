#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the Windows build under Wine in a throwaway prefix: the engine,
# settings, command-line and window-core suites, then tervolt-cli.exe end to end against
# the virtual target (native tervolt-sim on a pseudo-terminal linked as the
# prefix's com7). Expects scripts/build-windows.sh's build in
# build-windows/ ($WINDOWS_BUILD_DIR) and a native build with tervolt-sim in
# build/ ($BUILD_DIR). No serial device is ever opened: the prefix's own COM
# links are removed before anything runs (scripts/wine-prefix.sh).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
win_build="${WINDOWS_BUILD_DIR:-build-windows}"
native_build="${BUILD_DIR:-build}"
sim="$native_build/tools/tervolt-sim"
cli="$win_build/cli/tervolt-cli.exe"
for f in "$sim" "$cli" "$win_build/tests/wine/engine_tests.exe"; do
    [ -x "$f" ] || { echo "missing $f: run scripts/build.sh and scripts/build-windows.sh" >&2; exit 1; }
done

. scripts/wine-prefix.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tervolt-wine.XXXXXX")
sim_pid=""
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
cleanup() {
    [ -z "${ser2net_pid:-}" ] || kill "$ser2net_pid" 2>/dev/null || true
    stop_sim
    wine_prefix_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' HUP INT TERM

# The command line runs in $work. Should a run ever go without --port, the
# settings file there sends every port name to the virtual target rather
# than to whatever COM1 is in the prefix.
{
    printf '[Ports]\r\n'
    for n in 1 2 3 4 5 6; do printf 'COM%d=COM7\r\n' "$n"; done
} >"$work/tervolt.ini"

# The prefix is built before the virtual target runs, so that nothing but
# its pseudo-terminal is ever linked.
wine_prefix_start "$work"
pty_link="$work/target-pty"
wine_link_com com7 "$pty_link"
# A two-digit name as well, which Windows opens only as \\.\COM12.
wine_link_com com12 "$pty_link"

# What the prefix's registry says of its COM ports: a USB adapter with its
# COM-port interface as SetupAPI lists it (an FTDI cable on com12), and a
# name only a serial driver registered (com7). Both lead to the virtual
# target's pseudo-terminal and to nothing else.
wine_reg_add() {
    wine_run reg add "$@" /f >/dev/null 2>&1 || { echo "reg add $1 failed" >&2; exit 1; }
}
add_registry_ports() {
    instance='USB\VID_0403&PID_6001\A50285BI'
    enum="HKLM\\System\\CurrentControlSet\\Enum\\$instance"
    wine_reg_add "$enum" /v HardwareID /t REG_MULTI_SZ /d 'USB\VID_0403&PID_6001&REV_0600\0USB\VID_0403&PID_6001'
    wine_reg_add "$enum" /v FriendlyName /t REG_SZ /d 'USB Serial Port (COM12)'
    wine_reg_add "$enum" /v Mfg /t REG_SZ /d FTDI
    wine_reg_add "$enum" /v Service /t REG_SZ /d FTDIBUS
    wine_reg_add "$enum" /v ClassGUID /t REG_SZ /d '{4D36E978-E325-11CE-BFC1-08002BE10318}'
    wine_reg_add "$enum\\Device Parameters" /v PortName /t REG_SZ /d COM12
    wine_reg_add "$enum\\Device Parameters" /v LatencyTimer /t REG_DWORD /d 16
    guid='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'
    link="##?#USB#VID_0403&PID_6001#A50285BI#$guid"
    class="HKLM\\System\\CurrentControlSet\\Control\\DeviceClasses\\$guid\\$link"
    wine_reg_add "$class" /v DeviceInstance /t REG_SZ /d "$instance"
    wine_reg_add "$class\\#" /v SymbolicLink /t REG_SZ /d '\\?\USB#VID_0403&PID_6001#A50285BI#'"$guid"
    wine_reg_add "$class\\#\\Control" /v Linked /t REG_DWORD /d 1
    wine_reg_add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v '\Device\Serial7' /t REG_SZ /d COM7
}
add_registry_ports

# start_sim ARGS...: a virtual target on a fresh pseudo-terminal behind
# $pty_link, waited for until the link is there.
start_sim() {
    stop_sim
    rm -f "$pty_link"
    "$sim" --link "$pty_link" "$@" >"$work/sim.out" 2>&1 &
    sim_pid=$!
    tries=0
    while [ ! -e "$pty_link" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "tervolt-sim did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
        sleep 0.05
    done
}

windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

failed=0
note_failure() {
    echo "FAILED: $1" >&2
    failed=1
}

# The suites. The serial port's tests talk to the virtual target on COM7
# (and COM12); the window core's write goes to COM1, which leads nowhere.
start_sim
for suite in engine_tests settings_tests cli_tests window_tests; do
    echo "== $suite (Wine)"
    if ! TERVOLT_WINE_PORT=COM7 TERVOLT_WINE_HIGH_PORT=COM12 wine_run "$win_build/tests/wine/$suite.exe" ${WINE_GTEST_FLAGS:---gtest_brief=1}; then
        note_failure "$suite"
    fi
done

# run_cli NAME EXPECTED_STATUS ARGS...: tervolt-cli.exe in the prefix, its
# output kept in $work/NAME.out.
run_cli() {
    name=$1 expected=$2
    shift 2
    status=0
    (cd "$work" && wine_run "$root/$cli" "$@") >"$work/$name.out" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        note_failure "$name: exit status $status, expected $expected"
        sed 's/^/    /' "$work/$name.out" >&2
        return 1
    fi
    return 0
}

expect_output() {
    if ! tr -d '\r' <"$work/$1.out" | grep -qF -- "$2"; then
        note_failure "$1: no \"$2\" in the output"
        sed 's/^/    /' "$work/$1.out" >&2
    fi
}

example=$(windows_path "$root/examples/blink877a.hex")

# Everything the file holds arrives, but the configuration word, which the
# bootloader cannot write.
srec_cat "$root/examples/blink877a.hex" -intel -exclude 0x400E 0x4010 \
    -o "$work/want.hex" -intel -obs=16 -disable=exec-start-address

# start_ser2net: ser2net on 127.0.0.1 serving the virtual target's
# pseudo-terminal as RFC 2217, under the test bed's preload that lets its
# modem-line calls on a pty succeed (so it answers SET-CONTROL); its port
# in $net_port.
ser2net_pid=""
start_ser2net() {
    net_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf 'connection: &board\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n    connector: serialdev,%s,19200n81,local\n' \
        "$net_port" "$(readlink -f "$pty_link")" >"$work/ser2net.yaml"
    env LD_PRELOAD="$root/$native_build/tests/network/libtervolt_modem_lines_preload.so" \
        ser2net -n -d -c "$work/ser2net.yaml" >"$work/ser2net.out" 2>&1 &
    ser2net_pid=$!
    tries=0
    until grep -qi "$(printf '0100007F:%04X' "$net_port") 00000000:0000 0A" /proc/net/tcp; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "ser2net did not start" >&2; cat "$work/ser2net.out" >&2; exit 1; }
        sleep 0.05
    done
}
stop_ser2net() {
    if [ -n "$ser2net_pid" ]; then
        kill "$ser2net_pid" 2>/dev/null || true
        wait "$ser2net_pid" 2>/dev/null || true
        ser2net_pid=""
    fi
}

# download_in DIR NAME PORT FILE ARGS...: tervolt-cli.exe, started in DIR,
# downloads FILE (the example, or a copy of it) with --eeprom through --port
# PORT into a fresh virtual target, whose dump must equal the example. PORT
# "ser2net" is the target served by ser2net.
download_in() {
    dir=$1 name=$2 port=$3 file=$4
    shift 4
    # Not --once: a target that ends right after its last reply closes the
    # pseudo-terminal, and the reply may go with it before Wine reads it.
    start_sim --dump "$work/$name.dump.hex"
    if [ "$port" = ser2net ]; then
        start_ser2net
        port="rfc2217://127.0.0.1:$net_port"
    fi
    status=0
    (cd "$dir" && wine_run "$root/$cli" --port "$port" --eeprom "$@" "$file") \
        >"$work/$name.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        note_failure "$name: exit status $status, expected 0"
        sed 's/^/    /' "$work/$name.out" >&2
        stop_ser2net
        return 0
    fi
    expect_output "$name" "All OK !"
    # Into a file the progress is plain lines: no bar, no escape sequence.
    if tr -d '\r' <"$work/$name.out" | grep -q "$(printf '\033')\|\[#\|\[-"; then
        note_failure "$name: a progress bar in a log"
    fi
    # The target writes the dump when the end command has been answered.
    tries=0
    until grep -q "dump written" "$work/sim.out" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || break
        sleep 0.05
    done
    stop_ser2net
    stop_sim
    srec_cat "$work/$name.dump.hex" -intel -o "$work/$name.got.hex" -intel -obs=16 \
        -disable=exec-start-address
    if ! cmp -s "$work/want.hex" "$work/$name.got.hex"; then
        note_failure "$name: the dump differs from the file"
        diff "$work/want.hex" "$work/$name.got.hex" >&2 || true
    fi
}

# download NAME PORT ARGS...: the example, from $work.
download() {
    name=$1 port=$2
    shift 2
    download_in "$work" "$name" "$port" "$example" "$@"
}

echo "== end to end (Wine): downloads into the virtual target"
download download-19200 COM7
# 56000 Bd has no standard rate constant on the POSIX side Wine runs on.
download download-56000 COM7 --speed 56000
echo "== end to end (Wine): a download through ser2net on loopback (Winsock)"
download download-ser2net ser2net

echo "== end to end (Wine): the file named is the file written"
# Beside each copy of the example lies the file a code page would make of
# its name, holding other data: written instead, it shows in the dump.
names="$work/names"
mkdir -p "$names/Jürgen" "$names/Café Ω"
decoy() {
    printf ':020000040000FA\r\n:0400000055555555A4\r\n:00000001FF\r\n' >"$1"
}
cp "$root/examples/blink877a.hex" "$names/Ωmega.hex"
decoy "$names/Omega.hex"
cp "$root/examples/blink877a.hex" "$names/Jürgen/Müller.hex"
decoy "$names/Jürgen/Muller.hex"
download_in "$work" omega COM7 "$(windows_path "$names/Ωmega.hex")"
download_in "$names" omega-relative COM7 "Ωmega.hex"
download_in "$work" mueller COM7 "$(windows_path "$names/Jürgen/Müller.hex")"
# Past MAX_PATH: 6 folders of 50 characters.
deep="$names"
for part in a b c d e f; do deep="$deep/$(printf "%050d" 0 | tr 0 "$part")"; done
mkdir -p "$deep"
cp "$root/examples/blink877a.hex" "$deep/Ωmega.hex"
download_in "$work" long-path COM7 "$(windows_path "$deep/Ωmega.hex")"
# No file system holds a name past 255 characters: that is what is said.
too_long="$names/$(printf "%0256d" 0 | tr 0 n).hex"
run_cli too-long 2 --port COM7 "$(windows_path "$too_long")" &&
    expect_output too-long "Path of the hex file is" &&
    expect_output too-long "too long for the system !" &&
    expect_output too-long ": File name too long"
# tervolt.ini in a folder whose name the ANSI code page cannot hold: read,
# so that COM3 leads to the target, and no warning about it.
ini_dir="$names/Café Ω"
printf '[Ports]\r\nCOM3=COM7\r\n' >"$ini_dir/tervolt.ini"
download_in "$ini_dir" ini-folder COM3 "$example"
expect_output ini-folder "Port: COM3 -> COM7"
if tr -d '\r' <"$work/ini-folder.out" | grep -q "tervolt.ini"; then
    note_failure "ini-folder: a warning about tervolt.ini"
    sed 's/^/    /' "$work/ini-folder.out" >&2
fi

echo "== end to end (Wine): the ports the registry lists"
stop_sim
run_cli list-ports 0 --list-ports
expect_line() {
    if ! tr -d '\r' <"$work/$1.out" | grep -qE -- "$2"; then
        note_failure "$1: no line matching \"$2\""
        sed 's/^/    /' "$work/$1.out" >&2
    fi
}
# The adapter with what SetupAPI says of it, the name SERIALCOMM alone gave.
expect_line list-ports '^DEVICE +DRIVER +ID +MANUFACTURER +PRODUCT +SERIAL +LATENCY$'
expect_line list-ports '^COM12 +FTDIBUS +0403:6001 +FTDI +USB Serial Port +A50285BI +16 ms$'
expect_line list-ports '^COM7 +Serial +- +- +- +- +-$'
expect_line list-ports '^COM1: COM7, Serial$'
expect_output list-ports "Latency timer of COM12: 16 ms"
if tr -d '\r' <"$work/list-ports.out" | grep -qE '/dev/|udev|dialout|ACM|BY-ID'; then
    note_failure "list-ports: Linux words in the Windows listing"
fi
# The doctor names the FTDI cable's 16 ms timer with the fix in Device
# Manager (the target is stopped: no COM name leads to a line now).
run_cli doctor 1 --doctor &&
    expect_output doctor "- the latency timer of COM12 is 16 ms: every acknowledgement waits" &&
    expect_output doctor "Fix: the port's Advanced settings in Device Manager can set it to 1 ms"
# auto and all take the one USB adapter, COM12, never the COM7 of SERIALCOMM.
download download-auto auto
expect_output download-auto "Port: auto -> COM12 (USB Serial Port, A50285BI)"
download download-all all

echo "== end to end (Wine): exit statuses"
stop_sim
# A COM name far above any the prefix's own mapping gave out.
run_cli no-port 1 --port COM200 "$example" && expect_output no-port "Open port error !"
run_cli usage 2 --port COM7 --speed 12 "$example" || true
# A dry run's warnings wait in a scratch file until the summary is out; a
# file the download would refuse is a usage error, as on Linux.
printf ':0400000000000000FF\r\n:00000001FF\r\n' >"$work/bad-sum.hex"
run_cli dry-run 2 --dry-run "$(windows_path "$work/bad-sum.hex")" &&
    expect_output dry-run "warning: line 1: wrong checksum"
start_sim --ignore-probes 1000000
run_cli not-found 3 --port COM7 --search-timeout 1 "$example" || true

# wait_for_text NAME TEXT: until $work/NAME.out holds TEXT (10 s at most).
wait_for_text() {
    tries=0
    until [ -f "$work/$1.out" ] && tr -d '\r' <"$work/$1.out" | grep -qF -- "$2"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ]; then
            note_failure "$1: no \"$2\" in time"
            return 1
        fi
        sleep 0.05
    done
}

# finish NAME EXPECTED_STATUS: waits for the program started by wine_start
# (20 s at most) and checks its exit status.
finish() {
    (sleep 20 && kill "$wine_pid" 2>/dev/null) &
    watchdog=$!
    status=0
    wait "$wine_pid" || status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    if [ "$status" -ne "$2" ]; then
        note_failure "$1: exit status $status, expected $2"
        sed 's/^/    /' "$work/$1.out" >&2
    fi
}

echo "== end to end (Wine): Ctrl-C cancels the search"
wine_start "$work" "$work/cancel.out" "$root/$cli" --port COM7 "$example"
wait_for_text cancel "Searching for bootloader." || true
kill -INT "$wine_pid" 2>/dev/null || true
finish cancel 130
expect_output cancel "Cancel of searching for bootloader."

echo "== end to end (Wine): the port goes away during the search"
wine_start "$work" "$work/vanish.out" "$root/$cli" --port COM7 --search-timeout 0 "$example"
wait_for_text vanish "Searching for bootloader." || true
stop_sim
finish vanish 1
expect_output vanish "COM7: device went away"

echo "== end to end (Wine): the port goes away under the console"
# Input that does not end keeps the console open until the line goes; Wine
# reads a line whose far end has gone as a quiet one, which the port tells
# apart by asking for the line's state.
start_sim
rm -f "$work/feeder.pid"
wine_remove_com_links
(cd "$work" && (sleep 60 & echo $! >"$work/feeder.pid"; wait) |
    exec "$WINE64" "$root/$cli" --port COM7 --monitor-only) >"$work/console-gone.out" 2>&1 &
wine_pid=$!
wait_for_text console-gone "--- console on COM7 at 19200 Bd" || true
stop_sim
wait_for_text console-gone "COM7: the device went away" || true
[ -s "$work/feeder.pid" ] && kill "$(cat "$work/feeder.pid")" 2>/dev/null || true
finish console-gone 1

if [ "$failed" -ne 0 ]; then
    echo "Wine tests failed" >&2
    exit 1
fi
echo "Wine tests passed"
