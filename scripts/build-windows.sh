#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds the engine, the settings and tervolt-cli for 64-bit Windows
# with Debian's mingw-w64 into build-windows/ (or $BUILD_DIR), with the
# suites that scripts/wine-tests.sh runs, and packs tervolt-cli.exe with the
# licence and the README into tervolt-cli-<version>-windows-x86_64.zip there.
set -eu
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-windows}"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLT_BUILD_GUI=OFF "$@"
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"

version=$(sed -n 's/^project(tervolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage="$build_dir/zip/tervolt-cli-$version-windows-x86_64"
rm -rf "$build_dir/zip"
mkdir -p "$stage"
cp "$build_dir/cli/tervolt-cli.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/tervolt-cli.exe"
# Windows editors expect CRLF line ends in plain text.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' README.md >"$stage/README.md"
archive="$build_dir/tervolt-cli-$version-windows-x86_64.zip"
rm -f "$archive"
(cd "$build_dir/zip" && zip -qr -X "../$(basename "$archive")" "$(basename "$stage")")
echo "$archive"
