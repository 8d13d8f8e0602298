#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop launcher starts the window in the user's configuration
# directory, made when missing, and keeps a relative file argument meaning
# what it meant where the launcher was started.
# Usage: launcher_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
mkdir "$work/bin" "$work/home" "$work/start"
cp "$source_dir/packaging/tervolt-desktop" "$work/bin/"
# Stands in for the window: says where it runs and what it was given.
cat >"$work/bin/tervolt" <<'END'
#!/bin/sh
echo "dir=$PWD"
for arg in "$@"; do echo "arg=$arg"; done
END
chmod +x "$work/bin/tervolt"

run() {
    (cd "$work/start" && env -u XDG_CONFIG_HOME HOME="$work/home" "$@")
}

out=$(run "$work/bin/tervolt-desktop")
[ "$out" = "dir=$work/home/.config/tervolt" ] || fail "default: $out"
[ -d "$work/home/.config/tervolt" ] || fail "not created"

out=$(run env XDG_CONFIG_HOME="$work/xdg" "$work/bin/tervolt-desktop" app.hex)
[ "$out" = "dir=$work/xdg/tervolt
arg=$work/start/app.hex" ] || fail "XDG_CONFIG_HOME and a relative file: $out"

out=$(run env XDG_CONFIG_HOME=relative "$work/bin/tervolt-desktop" /abs/app.hex)
[ "$out" = "dir=$work/home/.config/tervolt
arg=/abs/app.hex" ] || fail "a relative XDG_CONFIG_HOME is ignored: $out"
echo "launcher: ok"
