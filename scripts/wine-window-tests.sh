#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs tervolt.exe, the Win32 window, under Wine on a virtual X display and
# drives it with xdotool: F4 writes the example into the virtual target,
# whose dump must equal the file; with Terminal after writing on, the
# console window opens after it, once the program runs, and a device that
# goes away under it leaves the next F4 to write once it is back; F4 writes
# it through ser2net on loopback, COM1 being rfc2217://; Esc during
# the search stops the probes;
# what a screen reader learns of the window after it (each control's
# accessible name, the Info field an edit reading "All OK !");
# Alt held keeps F4 from acting; the first start in an empty folder answers
# F4 with its box, and F10 saves the settings file there; the file named
# (in tervolt.ini, in the dialog, on the command line) is the file written,
# whatever its characters and however long its path, and the command line
# reads the tervolt.ini the window saved in a folder of any name; the
# console window stands beside the main window with its icon, a label for
# its speeds, its fields named for a screen reader and a Save as that names
# its file type; with "Write again when the file changes" ticked there, a
# new build of the file is written as it lands. Expects
# scripts/build-windows.sh's build in build-windows/ ($WINDOWS_BUILD_DIR) and
# a native build with tervolt-sim in build/ ($BUILD_DIR). With WINDOW_SHOT
# set to a PNG path, a picture of the window after the download is left
# there; with CONSOLE_SHOT, one of the console window.
#
# No serial device is ever opened: the prefix's own COM links are removed
# before anything runs and again before each case (scripts/wine-prefix.sh),
# only the target's pseudo-terminal is linked (as com7), and every folder
# the window downloads from maps COM1 to COM6 to COM7.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
win_build="${WINDOWS_BUILD_DIR:-build-windows}"
native_build="${BUILD_DIR:-build}"
sim="$root/$native_build/tools/tervolt-sim"
exe="$root/$win_build/win32/tervolt.exe"
cli="$root/$win_build/cli/tervolt-cli.exe"
probe="$root/$win_build/tests/wine/window_probe.exe"
for f in "$sim" "$exe" "$cli" "$probe"; do
    [ -x "$f" ] || { echo "missing $f: run scripts/build.sh and scripts/build-windows.sh" >&2; exit 1; }
done
for tool in Xvfb xdotool xprop import srec_cat python3 ser2net; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

. scripts/wine-prefix.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/tervolt-wine-window.XXXXXX")
xvfb_pid="" target_pid="" wine_pid="" ser2net_pid=""
stop_target() {
    if [ -n "$target_pid" ]; then
        kill "$target_pid" 2>/dev/null || true
        wait "$target_pid" 2>/dev/null || true
        target_pid=""
    fi
}
cleanup() {
    if [ -n "$ser2net_pid" ]; then kill "$ser2net_pid" 2>/dev/null || true; fi
    stop_target
    if [ -n "$wine_pid" ]; then kill "$wine_pid" 2>/dev/null || true; fi
    wine_prefix_stop
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' HUP INT TERM

# A display of its own: Xvfb picks a free number and tells it.
# Wide enough for the console window beside the main window.
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The prefix is built before any target runs, so that nothing but its
# pseudo-terminal is ever linked.
wine_prefix_start "$work"
# No window manager runs on the display: Wine draws the windows' frames and
# captions itself.
wine_run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
pty_link="$work/target-pty"
wine_link_com com7 "$pty_link"

failed=0
note_failure() {
    echo "FAILED: $1" >&2
    failed=1
}

windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds.
wait_until() {
    limit=$(($1 * 20))
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -le "$limit" ] || return 1
        sleep 0.05
    done
}

# start_sim ARGS...: the virtual target behind $pty_link.
start_sim() {
    stop_target
    rm -f "$pty_link"
    "$sim" --link "$pty_link" "$@" >"$work/sim.out" 2>&1 &
    target_pid=$!
    wait_until 5 test -e "$pty_link" || { echo "tervolt-sim did not start" >&2; exit 1; }
}

# start_silent_target: a target that never answers and counts the probes.
start_silent_target() {
    stop_target
    rm -f "$pty_link" "$work/probes"
    python3 "$root/tests/wine/probe_peer.py" "$pty_link" "$work/probes" >"$work/peer.out" 2>&1 &
    target_pid=$!
    wait_until 5 test -s "$work/probes" || { echo "the probe counter did not start" >&2; exit 1; }
}

probes() {
    cat "$work/probes"
}

# app_folder NAME HEX_FILE [SETUP_LINE]: a folder for the window whose
# tervolt.ini names HEX_FILE (written with EEPROM data, through COM1), has
# SETUP_LINE in [Setup] too, and sends every COM name to COM7.
app_folder() {
    folder="$work/$1"
    mkdir -p "$folder"
    {
        printf '[Setup]\r\nFile=%s\r\nPort=COM1\r\nSpeed=19200\r\nEeprom=1\r\n' "$(windows_path "$2")"
        if [ -n "${3:-}" ]; then printf '%s\r\n' "$3"; fi
        printf '[Ports]\r\n'
        for n in 1 2 3 4 5 6; do printf 'COM%d=COM7\r\n' "$n"; done
    } >"$folder/tervolt.ini"
}

# start_window FOLDER [ARGS...]: tervolt.exe started there; $window is its
# X window.
start_window() {
    start_dir=$1
    shift
    wine_start "$start_dir" "$start_dir/wine.out" "$exe" "$@"
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tervolt 1\.07$' | head -n 1) || window=""
    if [ -z "$window" ]; then
        note_failure "$(basename "$start_dir"): no window \"Tervolt 1.07\""
        return 1
    fi
    xdotool windowfocus --sync "$window"
}

# start_window_with FOLDER ARGS...: the same, with these arguments.
start_window_with() {
    start_window "$@"
}

# box_shown: a second window named "Tervolt 1.07", the box, is on screen.
box_shown() {
    [ "$(xdotool search --onlyvisible --name '^Tervolt 1\.07$' 2>/dev/null | wc -l)" -ge 2 ]
}

box_gone() {
    ! box_shown
}

# window_gone NAME: waits for the program to end (20 s at most) with status 0.
window_gone() {
    (sleep 20 && kill "$wine_pid" 2>/dev/null) &
    watchdog=$!
    status=0
    wait "$wine_pid" || status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
    wine_pid=""
    [ "$status" -eq 0 ] || note_failure "$1: exit status $status"
}

# key KEY...: keys to the window, which has the focus.
key() {
    xdotool key --clearmodifiers "$@"
}

# console_window: the id of the console window on COM1 once it shows, or
# nothing after 30 s.
console_window() {
    timeout 30 xdotool search --sync --onlyvisible --name '^COM1 19200 Bd$' | head -n 1 || true
}

# close_from_caption: F10 to the main window after another window had the
# keys; a click on its caption brings them back.
close_from_caption() {
    xdotool mousemove --window "$window" 100 8 click 1
    xdotool windowfocus --sync "$window"
    key F10
}

# check_accessible_names: the running window as assistive technology sees
# it through oleacc: each control named (by its own text or by the label
# made before it), and the Info field a read-only edit whose value is the
# result. Wine's proxies answer names and values of the standard controls.
check_accessible_names() {
    if ! wine_run "$probe" names MainWindow >"$work/probe.out" 2>"$work/probe.err"; then
        note_failure "accessibility: the probe found no window"
        return
    fi
    tr -d '\r' <"$work/probe.out" >"$work/probe.txt"
    # Named by the label before them where Wine names so (the edits), by
    # their own text (the buttons); the lists and the progress bar come
    # right after their labels, by which Windows names them.
    for want in 'Edit|1|File|' 'Button|1|Search (F2)|' 'Button|1|EEPROM|' \
        'Edit|1|Info|All OK !' 'Button|1|Write (F4)|' 'Button|1|Cancel (ESC)|'; do
        grep -qF "$want" "$work/probe.txt" ||
            note_failure "accessibility: no control \"$want\" in $(tr '\n' ' ' <"$work/probe.txt")"
    done
    for pair in 'Static|1|Port|-:ComboBox' 'Static|1|Bd|-:ComboBox' \
        'Static|0|Progress|-:msctls_progress32'; do
        grep -A1 -xF "${pair%%:*}" "$work/probe.txt" | tail -n 1 | grep -q "^${pair#*:}|" ||
            note_failure "accessibility: no ${pair#*:} right after \"${pair%%:*}\""
    done
}

# check_console_names: the console window's fields named by the hidden
# labels made before them, its speed list right after the visible label
# (named without its access key's "&"), its check boxes by their text.
check_console_names() {
    wine_run "$probe" names ConsoleWindow 2>/dev/null | tr -d '\r' >"$work/console-names.txt" || true
    for want in 'Edit|1|Received|' 'Edit|1|Text to send|' \
        'Button|1|Write again when the file changes|'; do
        grep -qF "$want" "$work/console-names.txt" ||
            note_failure "console-window: no control \"$want\" in $(tr '\n' ' ' <"$work/console-names.txt")"
    done
    grep -A1 -xF 'Static|1|Speed:|-' "$work/console-names.txt" | tail -n 1 | grep -q '^ComboBox|' ||
        note_failure "console-window: no ComboBox right after \"Speed:\" in $(tr '\n' ' ' <"$work/console-names.txt")"
}

example="$root/examples/blink877a.hex"
srec_cat "$example" -intel -exclude 0x400E 0x4010 \
    -o "$work/want.hex" -intel -obs=16 -disable=exec-start-address

# expect_written NAME: the target started with --dump $work/NAME.dump.hex
# got the end command, and its memory is the example's.
expect_written() {
    if wait_until 30 grep -q "dump written" "$work/sim.out"; then
        srec_cat "$work/$1.dump.hex" -intel -o "$work/$1.got.hex" -intel -obs=16 \
            -disable=exec-start-address
        cmp -s "$work/want.hex" "$work/$1.got.hex" ||
            note_failure "$1: the dump differs from the file"
    else
        note_failure "$1: the target got no end command"
    fi
}

echo "== window (Wine): F4 writes the example"
app_folder write "$example"
start_sim --dump "$work/write.dump.hex"
if start_window "$work/write"; then
    key F4
    expect_written write
    # After the download's last reset pulse the window is idle again.
    sleep 1
    if [ -n "${WINDOW_SHOT:-}" ]; then
        import -window "$window" "$WINDOW_SHOT"
    fi
    check_accessible_names
    key F10
    window_gone write
fi
stop_target

echo "== window (Wine): F4 writes the example through ser2net on loopback"
# COM1 is rfc2217:// to ser2net on 127.0.0.1, which serves the target's
# pseudo-terminal under the test bed's preload, so that it answers the
# window's SET-CONTROL as it would on a serial device.
start_sim --dump "$work/net.dump.hex"
net_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'connection: &board\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n    connector: serialdev,%s,19200n81,local\n' \
    "$net_port" "$(readlink -f "$pty_link")" >"$work/ser2net.yaml"
env LD_PRELOAD="$root/$native_build/tests/network/libtervolt_modem_lines_preload.so" \
    ser2net -n -d -c "$work/ser2net.yaml" >"$work/ser2net.out" 2>&1 &
ser2net_pid=$!
listening() {
    grep -qi "$(printf '0100007F:%04X' "$net_port") 00000000:0000 0A" /proc/net/tcp
}
mkdir -p "$work/net"
printf '[Setup]\r\nFile=%s\r\nPort=COM1\r\nSpeed=19200\r\nEeprom=1\r\n[Ports]\r\nCOM1=rfc2217://127.0.0.1:%s\r\n' \
    "$(windows_path "$example")" "$net_port" >"$work/net/tervolt.ini"
for n in 2 3 4 5 6; do printf 'COM%d=COM7\r\n' "$n"; done >>"$work/net/tervolt.ini"
if ! wait_until 5 listening; then
    note_failure "network: ser2net did not listen"
elif start_window "$work/net"; then
    key F4
    if wait_until 30 grep -q "dump written" "$work/sim.out"; then
        srec_cat "$work/net.dump.hex" -intel -o "$work/net.got.hex" -intel -obs=16 \
            -disable=exec-start-address
        cmp -s "$work/want.hex" "$work/net.got.hex" ||
            note_failure "network: the dump differs from the file"
    else
        note_failure "network: the target got no end command"
    fi
    sleep 1
    key F10
    window_gone network
fi
kill "$ser2net_pid" 2>/dev/null || true
wait "$ser2net_pid" 2>/dev/null || true
ser2net_pid=""
stop_target

echo "== window (Wine): the console opens after writing"
# The console window, named by the port and the speed, opens once the
# download has returned, on the port it kept open; CONSOLE_SHOT shows the
# program's banner in it.
app_folder console "$example" TerminalAfterWriting=1
banner="tervolt console banner 42"
start_sim --app-banner "$banner"
if start_window "$work/console"; then
    key F4
    console=$(console_window)
    if [ -z "$console" ]; then
        note_failure "console: no window \"COM1 19200 Bd\" after writing"
    else
        wait_until 5 grep -q "program started" "$work/sim.out" ||
            note_failure "console: the program did not start after writing"
        # The banner comes 0.25 s after the last reset pulse and shows
        # within a batch; a second is ample.
        sleep 1
        if [ -n "${CONSOLE_SHOT:-}" ]; then
            import -window "$console" "$CONSOLE_SHOT"
        fi
    fi
    xdotool windowfocus --sync "$window"
    key F10
    window_gone console
fi
stop_target

echo "== window (Wine): the device goes away under the console, and F4 writes again"
# The target goes while the console reads it and comes back on the same
# link: the next F4 opens the port afresh and writes, with no box.
app_folder gone "$example" TerminalAfterWriting=1
start_sim --app-banner "$banner"
if start_window "$work/gone"; then
    key F4
    console=$(console_window)
    if [ -z "$console" ]; then
        note_failure "gone: no window \"COM1 19200 Bd\" after writing"
    else
        wait_until 5 grep -q "program started" "$work/sim.out" ||
            note_failure "gone: the program did not start after writing"
        stop_target
        # The console's next ticks find the line gone.
        sleep 1
        start_sim --dump "$work/gone.dump.hex"
        xdotool windowfocus --sync "$window"
        key F4
        if wait_until 30 grep -q "dump written" "$work/sim.out"; then
            srec_cat "$work/gone.dump.hex" -intel -o "$work/gone.got.hex" -intel -obs=16 \
                -disable=exec-start-address
            cmp -s "$work/want.hex" "$work/gone.got.hex" ||
                note_failure "gone: the dump differs from the file"
        else
            note_failure "gone: F4 wrote nothing once the device was back"
        fi
        sleep 1
        box_shown && note_failure "gone: a box after F4"
    fi
    xdotool windowfocus --sync "$window"
    key F10
    window_gone gone
fi
stop_target

echo "== window (Wine): Esc during the search stops the probes"
app_folder cancel "$example"
start_silent_target
if start_window "$work/cancel"; then
    key F4
    if wait_until 15 sh -c "[ \$(cat '$work/probes') -ge 3 ]"; then
        key Escape
        sleep 0.5
        stopped_at=$(probes)
        # Probes go every 0.1 s: a second without one is a search that ended.
        sleep 1
        [ "$(probes)" -eq "$stopped_at" ] ||
            note_failure "cancel: probes went on after Esc ($stopped_at, then $(probes))"
    else
        note_failure "cancel: F4 sent no probes"
    fi
    key F10
    window_gone cancel
fi
stop_target

echo "== window (Wine): Alt held keeps F4 from acting"
app_folder alt "$example"
start_silent_target
if start_window "$work/alt"; then
    # Alt+F4 is the system's close, not a Write.
    xdotool keydown alt
    xdotool key F4
    xdotool keyup alt
    window_gone alt
    sleep 0.3
    [ "$(probes)" -eq 0 ] || note_failure "alt: F4 with Alt held sent $(probes) probes"
fi
stop_target

echo "== window (Wine): the first start in an empty folder"
# Truly empty: with no file known Write opens no port, and the prefix has
# no COM link but com7 (checked again as the window starts).
mkdir -p "$work/first"
start_silent_target
if start_window "$work/first"; then
    key F4
    if wait_until 10 box_shown; then
        key Return
        wait_until 10 box_gone || note_failure "first: the box did not go"
    else
        note_failure "first: F4 showed no box"
    fi
    xdotool windowfocus --sync "$window"
    key F10
    window_gone first
    [ "$(probes)" -eq 0 ] || note_failure "first: a download without a file"
    # The four keys, in their order, with the defaults of a first start
    # (File is the folder itself).
    saved=$(tr -d '\r' <"$work/first/tervolt.ini" 2>/dev/null | sed 's/^File=.*/File=/' | tr '\n' ' ')
    [ "$saved" = "[Setup] File= Port=COM1 Speed=19200 Eeprom=0 " ] ||
        note_failure "first: F10 saved \"$saved\""
fi
stop_target

echo "== window (Wine): the file named is the file written"
# Beside each copy of the example lies the file a code page would make of
# its name, holding other data: written instead, it shows in the dump.
names="$work/names"
mkdir -p "$names"
decoy() {
    printf ':020000040000FA\r\n:0400000055555555A4\r\n:00000001FF\r\n' >"$1"
}
cp "$example" "$names/Ωmega.hex"
decoy "$names/Omega.hex"
cp "$example" "$names/Müller.hex"
decoy "$names/Muller.hex"
# Past MAX_PATH: 6 folders of 50 characters.
deep="$names"
for part in a b c d e f; do deep="$deep/$(printf "%050d" 0 | tr 0 "$part")"; done
mkdir -p "$deep"
cp "$example" "$deep/Ωmega.hex"

# write_named NAME HEX_FILE [ARGS...]: F4 in a folder of that name whose
# tervolt.ini names HEX_FILE, tervolt.exe started with ARGS; the dump must
# be the example's.
write_named() {
    name=$1 file=$2
    shift 2
    app_folder "$name" "$file"
    start_sim --dump "$work/$name.dump.hex"
    if start_window "$work/$name" "$@"; then
        key F4
        expect_written "$name"
        sleep 1
        key F10
        window_gone "$name"
    fi
    stop_target
}
# From tervolt.ini, in a folder whose name holds what the ANSI code page
# has and what it has not.
write_named "Jürgen Ω" "$names/Ωmega.hex"
write_named long-path "$deep/Ωmega.hex"
# On the command line, as Explorer starts it for an associated file.
write_named argument "$names/Omega.hex" "$(windows_path "$names/Ωmega.hex")"

echo "== window (Wine): the command line reads the tervolt.ini the window saved"
# The file, the port and its map, all from the folder's tervolt.ini.
start_sim --dump "$work/cli.dump.hex"
status=0
(cd "$work/Jürgen Ω" && wine_run "$cli") >"$work/cli.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || note_failure "cli: exit status $status"
expect_written cli
if tr -d '\r' <"$work/cli.out" | grep -q "tervolt.ini"; then
    note_failure "cli: a warning about tervolt.ini"
    sed 's/^/    /' "$work/cli.out" >&2
fi
stop_target

echo "== window (Wine): the file chosen in the dialog is the file written"
app_folder dialog "$names/Muller.hex"
start_sim --dump "$work/dialog.dump.hex"
if start_window "$work/dialog"; then
    key F2
    if wait_until 10 sh -c "xdotool search --onlyvisible --name '^Open$' >/dev/null"; then
        xdotool type --delay 20 "$(windows_path "$names/Müller.hex")"
        key Return
        sleep 1
        xdotool windowfocus --sync "$window"
        key F4
        expect_written dialog
        sleep 1
    else
        note_failure "dialog: F2 opened no dialog"
    fi
    key F10
    window_gone dialog
fi
stop_target

echo "== window (Wine): a path too long for the system says so"
app_folder too-long "$names/$(printf "%0256d" 0 | tr 0 n).hex"
start_silent_target
if start_window "$work/too-long"; then
    key F4
    wine_run "$probe" dialog "Tervolt 1.07" >"$work/too-long.box" 2>&1 || true
    tr -d '\r' <"$work/too-long.box" | tr '\n' ' ' | grep -q "Path of the hex file is *too long for the system !" ||
        note_failure "too-long: the box said \"$(tr -d '\r' <"$work/too-long.box")\""
    wait_until 10 box_gone || note_failure "too-long: the box did not go"
    xdotool windowfocus --sync "$window"
    key F10
    window_gone too-long
    [ "$(probes)" -eq 0 ] || note_failure "too-long: a download without a file"
fi
stop_target

echo "== window (Wine): the console window"
# Beside the main window where the screen has room, with Tervolt's icon,
# its speed list labelled and without a blank entry, and a Save as that
# names the file type it writes.
app_folder console-window "$example"
start_sim
if start_window "$work/console-window"; then
    key F6
    console=$(console_window)
    if [ -z "$console" ]; then
        note_failure "console-window: F6 opened no window \"COM1 19200 Bd\""
    else
        wine_run "$probe" console "COM1 19200 Bd" "Tervolt 1.07" >"$work/console-window.out" 2>&1 || true
        for line in "beside: right" "label: S&peed:" \
            "items: 9600,19200,38400,57600,115200,230400,460800,921600,1000000"; do
            tr -d '\r' <"$work/console-window.out" | grep -qxF "$line" ||
                note_failure "console-window: no \"$line\" in $(tr -d '\r' <"$work/console-window.out")"
        done
        check_console_names
        # The icon Wine gives the X window is the window's own.
        [ "$(xprop -id "$console" _NET_WM_ICON | md5sum)" = "$(xprop -id "$window" _NET_WM_ICON | md5sum)" ] ||
            note_failure "console-window: not the main window's icon"
        wine_run "$probe" click "COM1 19200 Bd" "&Save as..." >/dev/null 2>&1 || true
        wine_run "$probe" dialog "Save as" >"$work/save-as.out" 2>&1 || true
        tr -d '\r' <"$work/save-as.out" | grep -qxF "file types: Text file (*.txt)" ||
            note_failure "console-window: Save as offered \"$(tr -d '\r' <"$work/save-as.out")\""
    fi
    sleep 1
    # Save as left the console window active: a click on the main window's
    # caption brings the keys back there.
    close_from_caption
    window_gone console-window
fi
stop_target

echo "== window (Wine): the console writes a new build as it lands"
# "Write again when the file changes" ticked in the console window: a new
# build renamed onto the chosen file, as build tools write it, is written on
# the console's port, and the choice is kept in tervolt.ini.
app_folder watch "$work/watch/app.hex"
printf ':0400000001020304F2\r\n:00000001FF\r\n' >"$work/watch/app.hex"
start_sim --dump "$work/watch.dump.hex"
if start_window "$work/watch"; then
    key F6
    console=$(console_window)
    if [ -z "$console" ]; then
        note_failure "watch: F6 opened no window \"COM1 19200 Bd\""
    else
        wine_run "$probe" click "COM1 19200 Bd" "Write again when the file changes" >/dev/null 2>&1 ||
            note_failure "watch: no \"Write again when the file changes\" to click"
        # The console's next tick begins the watch.
        sleep 1
        cp "$example" "$work/watch/app.hex.new"
        mv "$work/watch/app.hex.new" "$work/watch/app.hex"
        expect_written watch
        sleep 1
        [ "$(grep -c 'end command' "$work/sim.out")" -eq 1 ] ||
            note_failure "watch: not one write for one build: $(cat "$work/sim.out")"
    fi
    # The click left the console window active: a click on the main
    # window's caption brings the keys back there.
    close_from_caption
    window_gone watch
    tr -d '\r' <"$work/watch/tervolt.ini" | grep -qx 'WriteOnChange=1' ||
        note_failure "watch: the choice not kept in $(tr '\r\n' '  ' <"$work/watch/tervolt.ini")"
fi
stop_target

. scripts/wine-installer-cases.sh

if [ "$failed" -ne 0 ]; then
    echo "Wine window tests failed" >&2
    exit 1
fi
echo "Wine window tests passed"
