#!/usr/bin/env bash
# Packs lyrctl for 64-bit Windows from the MinGW-w64 build in BUILD as
# BUILD/packages/lyrctl-VERSION-win64.zip: the program (stripped), libsoxr.dll
# beside it, its README and the licence texts, all in one folder of that name.
# Text files get Windows line ends.
set -euo pipefail
build=${1:-build-win}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
exe="$build/tools/lyrctl/lyrctl.exe"
[ -f "$exe" ] || { echo "package-win: $exe is not built (the Windows build has no lyrctl yet)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-win: no project version in $build/CMakeCache.txt" >&2; exit 1; }

name="lyrctl-$version-win64"
stage="$build/packages/$name"
rm -rf "$stage" "$build/packages/$name.zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/lyrctl.exe" "$exe"
# The audio CD's converter, a DLL so that users may replace it (LGPL).
soxr="$build/soxr"
[ -f "$soxr/bin/libsoxr.dll" ] || { echo "package-win: $soxr/bin/libsoxr.dll is not built" >&2; exit 1; }
x86_64-w64-mingw32-strip -o "$stage/libsoxr.dll" "$soxr/bin/libsoxr.dll"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$source_dir/packaging/windows/README-windows.txt" "$stage/README-windows.txt"
crlf "$source_dir/packaging/windows/THIRD-PARTY-NOTICES.txt" "$stage/THIRD-PARTY-NOTICES.txt"
crlf "$build/soxr-build/src/soxr_build/COPYING.LGPL" "$stage/COPYING-libsoxr.txt"
# lyrctl's own terms, as the Debian package states them.
awk '/^License: LicenseRef-lyr-manager$/ { f = 1; next } f && /^ / { print substr($0, 2); next } { f = 0 }' \
  "$source_dir/packaging/copyright" >"$stage/COPYING.txt.lf"
[ -s "$stage/COPYING.txt.lf" ] || { echo "package-win: no licence text in packaging/copyright" >&2; exit 1; }
crlf "$stage/COPYING.txt.lf" "$stage/COPYING.txt"
rm "$stage/COPYING.txt.lf"
(cd "$build/packages" && zip -q -X -r "$name.zip" "$name")
rm -rf "$stage"
echo "$build/packages/$name.zip"
