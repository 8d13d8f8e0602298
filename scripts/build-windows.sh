#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds the engine, the settings, the window tervolt.exe and
# tervolt-cli.exe for 64-bit Windows with Debian's mingw-w64 into
# build-windows/ (or $BUILD_DIR), with the suites that scripts/wine-tests.sh
# runs, and packs both programs with the licence, a README for Windows and
# tervolt-cli's PowerShell completion
# into tervolt-<version>-windows-x86_64.zip there, and into the installer
# tervolt-<version>-setup.exe (Debian's nsis).
set -eu
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-windows}"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVOLT_BUILD_GUI=OFF "$@"
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"

version=$(sed -n 's/^project(tervolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage="$build_dir/zip/tervolt-$version-windows-x86_64"
rm -rf "$build_dir/zip"
mkdir -p "$stage"
for program in win32/tervolt.exe cli/tervolt-cli.exe; do
    cp "$build_dir/$program" "$stage/"
    x86_64-w64-mingw32-strip "$stage/$(basename "$program")"
done
# Windows editors expect CRLF line ends in plain text.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g; s/\$/\r/" packaging/windows/README.txt >"$stage/README.txt"
sed 's/$/\r/' packaging/windows/tervolt-cli-completion.ps1 >"$stage/tervolt-cli-completion.ps1"
archive="$build_dir/tervolt-$version-windows-x86_64.zip"
rm -f "$archive"
(cd "$build_dir/zip" && zip -qr -X "../$(basename "$archive")" "$(basename "$stage")")
echo "$archive"

installer="$build_dir/tervolt-$version-setup.exe"
rm -f "$installer"
# Windows' version resources want four numbers: "1.07" is 1.7.0.0.
file_version=$(echo "$version" | awk -F. '{ printf "%d.%d.0.0", $1, $2 }')
makensis -V2 -NOCD -DVERSION="$version" -DFILEVERSION="$file_version" -DSTAGE="$stage" \
    -DICON=win32/tervolt.ico \
    -DOUTFILE="$installer" packaging/windows/tervolt.nsi
echo "$installer"
