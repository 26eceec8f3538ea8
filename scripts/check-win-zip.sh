#!/usr/bin/env bash
# Checks the Windows zip `make package-win` built: exactly the expected files
# in one folder named like the zip, a 64-bit Windows program, the licence
# texts of what it carries, libsoxr.dll with its licence, and no test
# programs or runtime DLLs.
set -euo pipefail
zip=${1:?usage: check-win-zip.sh lyrctl-VERSION-win64.zip}
fail() { echo "check-win-zip: $*" >&2; exit 1; }
name=$(basename "$zip" .zip)
[[ $name =~ ^lyrctl-[0-9]+\.[0-9]+\.[0-9]+-win64$ ]] || fail "unexpected name $name"

list=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$name/COPYING.txt" "$name/README-windows.txt" "$name/THIRD-PARTY-NOTICES.txt" \
  "$name/lyrctl.exe" "$name/libsoxr.dll" "$name/COPYING-libsoxr.txt" | sort)
[ "$list" = "$expected" ] || fail "file list differs:"$'\n'"$(diff <(echo "$expected") <(echo "$list") || true)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
exe="$work/$name/lyrctl.exe"
# PE signature at the offset in the DOS header, then machine x86-64 (0x8664).
pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
[ "$(od -An -c -j"$pe" -N4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || fail "lyrctl.exe is no Windows program"
[ "$(od -An -tx2 -j$((pe + 4)) -N2 "$exe" | tr -d ' ')" = 8664 ] || fail "lyrctl.exe is not 64-bit"
# Static runtime: no MinGW DLL to ship beside it; libsoxr.dll is the one
# DLL lyrctl.exe takes from its folder.
for binary in lyrctl.exe libsoxr.dll; do
  if x86_64-w64-mingw32-objdump -p "$work/$name/$binary" | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread|libgomp)'; then
    fail "$binary needs MinGW runtime DLLs"
  fi
done
imports=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'DLL Name: libsoxr.dll' <<<"$imports" || fail "lyrctl.exe does not load libsoxr.dll"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$work/$name/COPYING-libsoxr.txt" || fail "COPYING-libsoxr.txt is no LGPL text"
notices="$work/$name/THIRD-PARTY-NOTICES.txt"
for work_name in CLI11 "JSON for Modern C++" "GCC RUNTIME LIBRARY EXCEPTION" "MinGW-w64 runtime" winpthreads libsoxr; do
  grep -q "$work_name" "$notices" || fail "THIRD-PARTY-NOTICES.txt lacks $work_name"
done
grep -q 'PhysicalDrive' "$work/$name/README-windows.txt" || fail "README-windows.txt does not name the disk"
grep -q $'\r$' "$work/$name/README-windows.txt" || fail "README-windows.txt has no Windows line ends"
echo "check-win-zip: $name.zip holds $(wc -l <<<"$list") files, lyrctl.exe is a static 64-bit program with libsoxr.dll"
