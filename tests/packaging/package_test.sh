#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package from the CMake build: made by cpack, checked by lintian,
# unpacked into a throwaway root and run from there.
# Usage: package_test.sh build|lintian|install CPACK CONFIG DIR VERSION
set -eu
mode=$1
cpack=$2
config=$3
dir=$4
version=$5
skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}
need() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"
}

need dpkg
arch=$(dpkg --print-architecture)
deb=$dir/tervolt_${version}_${arch}.deb

case $mode in
build)
    need dpkg-shlibdeps
    rm -rf "$dir"
    mkdir -p "$dir"
    "$cpack" -G DEB --config "$config" -B "$dir" >"$dir/cpack.log" 2>&1 ||
        { cat "$dir/cpack.log"; fail "cpack"; }
    [ -f "$deb" ] || { ls "$dir"; fail "no $deb"; }
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # Found by shlibdeps from the binaries, not written by hand.
    case $depends in *libc6*) ;; *) fail "no libc6 among the dependencies" ;; esac
    if dpkg-deb -c "$deb" | grep -q ' \./usr/bin/tervolt$'; then
        case $depends in *libqt6widgets6*) ;; *) fail "the window without Qt" ;; esac
    fi
    ;;
lintian)
    need lintian
    [ -f "$deb" ] || fail "no $deb (the build step failed)"
    report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges') || true
    echo "$report"
    if echo "$report" | grep -q '^E:'; then
        fail "lintian reports errors"
    fi
    ;;
install)
    [ -f "$deb" ] || fail "no $deb (the build step failed)"
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    dpkg-deb -x "$deb" "$root"
    out=$("$root/usr/bin/tervolt-cli" --version) || fail "tervolt-cli --version"
    echo "$out"
    [ "$(echo "$out" | head -n 1)" = "tervolt-cli $version" ] || fail "version line"
    echo "$out" | grep -q 'GPL-2.0-or-later' || fail "no licence in --version"
    "$root/usr/bin/tervolt-sim" --version | grep -q "^tervolt-sim $version" ||
        fail "tervolt-sim --version"
    for file in usr/share/man/man1/tervolt-cli.1.gz usr/share/man/man1/tervolt-sim.1.gz \
        usr/share/bash-completion/completions/tervolt-cli \
        usr/share/bash-completion/completions/tervolt-sim \
        usr/share/zsh/vendor-completions/_tervolt-cli usr/share/zsh/vendor-completions/_tervolt-sim \
        usr/share/fish/vendor_completions.d/tervolt-cli.fish \
        usr/share/fish/vendor_completions.d/tervolt-sim.fish usr/share/doc/tervolt/copyright \
        usr/lib/udev/rules.d/60-tervolt.rules; do
        [ -f "$root/$file" ] || fail "$file missing"
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "package $mode: ok"
