#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what Tervolt needs to build and test from Debian's packages, and
# skips whatever is already there. Safe to run again and again.
set -eu

# Build: compiler, CMake, GoogleTest, Qt 6, libudev, CLI11; fuzzers: clang;
# the checks of scripts/tidy.sh: clang-tidy;
# the JSON reader the tests check the jig's JSON with.
# Tests: real HEX writers (gputils, srecord, binutils, python3-intelhex), strace,
# umockdev device test beds, the package and desktop-file checkers, the
# shells whose completions are tested (zsh, fish), and
# mingw-w64 with Wine for the Windows build, NSIS for its installer, and a
# virtual X display with xdotool, xprop and ImageMagick to drive its window;
# ser2net and pyserial (its RFC 2217 server) for the network ports on
# loopback; the AT-SPI registry and its Python client, to see the Qt window
# as a screen reader does; node, PyYAML and jq to run the integration page's
# VS Code problem matcher and CI job as their own tools would.
packages="g++ make cmake pkg-config libgtest-dev libgmock-dev googletest qt6-base-dev \
libudev-dev libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev clang-tidy \
gputils srecord binutils python3 python3-intelhex strace \
umockdev libumockdev-dev scdoc lintian appstream desktop-file-utils shared-mime-info bash-completion zsh fish dpkg-dev file \
g++-mingw-w64-x86-64-posix wine64 zip nsis xvfb xdotool x11-utils imagemagick at-spi2-core dbus-daemon python3-pyatspi \
ser2net python3-serial nodejs python3-yaml jq"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "Not root and no sudo: install these as root, then run this again:$missing" >&2
    exit 1
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
