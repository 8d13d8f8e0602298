#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The udev rule the package installs: udevadm verify where this udev has
# it; in any case every line read key by key as udev would (a key it does
# not know, a match written as an assignment or the reverse makes udev skip
# the line, silently), and every supported adapter marked for ModemManager.
set -eu
rules=$1/packaging/udev/60-tervolt.rules
fail() { echo "udev rule: $*" >&2; exit 1; }
[ -f "$rules" ] || fail "no $rules"

if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-style "$rules" || fail "udevadm verify refuses it"
fi

grep -v -e '^#' -e '^[[:space:]]*$' "$rules" | while IFS= read -r line; do
    assigned=0
    # One term per comma; no value here holds a comma.
    echo "$line" | tr ',' '\n' | sed 's/^ *//; s/ *$//' >"${TMPDIR:-/tmp}/udev_terms.$$"
    while IFS= read -r term; do
        echo "$term" | grep -Eq '^[A-Z_]+(\{[A-Za-z0-9_]+\})?(==|!=|=|\+=|:=)"[^"]*"$' ||
            fail "not a key, operator and quoted value: '$term' in: $line"
        key=$(echo "$term" | sed -E 's/^([A-Z_]+).*/\1/')
        op=$(echo "$term" | sed -E 's/^[A-Z_]+(\{[^}]*\})?(==|!=|\+=|:=|=).*/\2/')
        case $key in
        ACTION | SUBSYSTEM | SUBSYSTEMS | KERNEL | DRIVERS | ATTRS)
            case $op in ==| !=) ;; *) fail "$key only matches: $term" ;; esac ;;
        ENV | ATTR)
            case $op in == | !=) ;; *) assigned=1 ;; esac ;;
        GROUP | MODE | SYMLINK)
            case $op in ==) fail "$key is assigned: $term" ;; *) assigned=1 ;; esac ;;
        *) fail "a key udev does not know here: $key" ;;
        esac
    done <"${TMPDIR:-/tmp}/udev_terms.$$"
    rm -f "${TMPDIR:-/tmp}/udev_terms.$$"
    [ "$assigned" = 1 ] || fail "a line that sets nothing: $line"
done

for id in 0403:6001 0403:6010 0403:6011 0403:6014 0403:6015 1a86:7523 10c4:ea60 067b:2303; do
    vendor=${id%:*} product=${id#*:}
    grep -q "ATTRS{idVendor}==\"$vendor\", ATTRS{idProduct}==\"$product\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"" \
        "$rules" || fail "$id is not marked ID_MM_DEVICE_IGNORE"
done
grep -q 'KERNEL=="ttyACM\[0-9\]\*", ENV{ID_MM_DEVICE_IGNORE}="1"' "$rules" ||
    fail "CDC-ACM devices are not marked"
grep -q 'SUBSYSTEM=="usb-serial", DRIVERS=="ftdi_sio", ATTR{latency_timer}="1"' "$rules" ||
    fail "the FTDI latency timer is not set to 1 ms"
echo "udev rule: ok"
