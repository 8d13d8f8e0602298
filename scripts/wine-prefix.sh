# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the Wine test scripts: a throwaway Wine prefix in which the only
# COM port is the one linked on purpose.
#
# A new prefix maps com1 (or any other free COM name) to /dev/ttyS0, which on
# many machines is the console, and Wine maps it again whenever a new session
# starts in the prefix. So the wineserver is made persistent before the
# prefix is built, keeping one session (and one mapping pass) for the whole
# run; every comN link is deleted right after the build, before any program
# of ours runs; and every start goes through wine_run, which checks again.
# Nothing here ever opens a serial device.

wine_find() {
    command -v "$1" 2>/dev/null || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } || true
}

WINE64=$(wine_find wine64)
WINESERVER=$(wine_find wineserver)
if [ -z "$WINE64" ] || [ -z "$WINESERVER" ]; then
    echo "wine64 not found (Debian package wine64)" >&2
    exit 1
fi

# The comN links wanted in the prefix, as "com7 " entries.
wine_wanted_links=""

wine_prefix_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$WINESERVER" -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
    fi
}

wine_remove_com_links() {
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -e "$link" ] || [ -L "$link" ] || continue
        case " $wine_wanted_links " in
            *" $(basename "$link") "*) ;;
            *) rm -f "$link" ;;
        esac
    done
}

# A new prefix's Documents, Desktop and the like are links into the real
# home: made real folders of the prefix, nothing a program of ours (or an
# installer) writes there lands among the user's own files.
wine_make_user_folders_real() {
    for folder in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$folder" ]; then
            rm -f "$folder"
            mkdir -p "$folder"
        fi
    done
}

# Builds the prefix under $1 (a directory the caller removes). Wine's menu
# builder stays off: it would write menu entries, icons and file types of
# the prefix into the real home's ~/.local and ~/.config.
wine_prefix_start() {
    WINEPREFIX=$(mktemp -d "$1/wine-prefix.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    "$WINESERVER" -p >"$1/wineserver.log" 2>&1
    "$WINE64" wineboot --init >/dev/null 2>&1
    wine_remove_com_links
    wine_make_user_folders_real
}

# wine_link_com NAME TARGET: makes dosdevices/NAME (for example com7) lead to
# TARGET, a pseudo-terminal of the virtual target.
wine_link_com() {
    wine_wanted_links="$wine_wanted_links $1"
    ln -sfn "$2" "$WINEPREFIX/dosdevices/$1"
}

# Runs a Windows program in the prefix, after making sure again that no COM
# link but the wanted ones exists.
wine_run() {
    wine_remove_com_links
    "$WINE64" "$@"
}

# wine_start DIR OUTPUT PROGRAM ARGS...: wine_run in the background, in
# DIR, with its output to OUTPUT; the program's own process id is left in
# $wine_pid, so that a signal reaches the program (Wine passes SIGINT on as
# Ctrl-C).
wine_start() {
    dir=$1 output=$2
    shift 2
    wine_remove_com_links
    (cd "$dir" && exec "$WINE64" "$@") >"$output" 2>&1 &
    wine_pid=$!
}
