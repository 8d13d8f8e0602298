#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop entry, the AppStream metadata and the MIME type as the
# desktop's own tools read them.
# Usage: desktop_test.sh entry|metainfo|mime SOURCE_DIR BINARY_DIR VERSION
set -eu
mode=$1
source_dir=$2
binary_dir=$3
version=$4
skip() {
    echo "skipped: $*"
    exit 77
}
need() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"
}
case $mode in
entry)
    need desktop-file-validate
    desktop-file-validate "$source_dir/ui/tervolt.desktop"
    grep -qx 'MimeType=text/x-hex;' "$source_dir/ui/tervolt.desktop"
    grep -qx 'Exec=tervolt-desktop %f' "$source_dir/ui/tervolt.desktop"
    ;;
metainfo)
    need appstreamcli
    metainfo=$binary_dir/packaging/org.tervolt.Tervolt.metainfo.xml
    [ -f "$metainfo" ] || skip "the window is not built, nor its metadata"
    appstreamcli validate --no-net "$metainfo"
    grep -q "<release version=\"$version\"" "$metainfo"
    ;;
mime)
    need update-mime-database
    data=$(mktemp -d)
    trap 'rm -rf "$data"' EXIT
    mkdir -p "$data/mime/packages"
    cp "$source_dir/packaging/tervolt-mime.xml" "$data/mime/packages/tervolt.xml"
    update-mime-database "$data/mime"
    grep -q '^50:text/x-hex:\*\.hex$' "$data/mime/globs2" ||
        { cat "$data/mime/globs2"; exit 1; }
    ;;
esac
echo "desktop $mode: ok"
