#!/usr/bin/env bash
# lyrctl.exe under Wine exports the recordings of a stand-in recorder, served
# by the Linux lyr-emu and opened through Wine's Z: drive, as WAVE, BWF and
# MPEG files with SHA-1 .txt files: byte for byte what the Linux lyrctl
# writes, and digests that sha1sum confirms.
# Usage: lyrctl_wine_export.sh LYRCTL_EXE LINUX_BUILD
set -uo pipefail
exe=$1
linux=$2
. "$(dirname "$0")/wine_stand_in.sh"
serve_demo

# name, MPEG recordings as, PCM recordings as
formats=("wave wav wav" "bwf bwf bwf" "mpeg raw bwf")
for entry in "${formats[@]}"; do
  read -r name mpeg pcm <<<"$entry"
  mkdir -p "$work/linux/$name" "$work/windows/$name"
  "$ctl" --device "$work/mnt/disk" export --to "$work/linux/$name" --mpeg-format "$mpeg" \
    --pcm-format "$pcm" --sha1 --all --quiet >"$work/linux-$name.log" 2>&1 ||
    { cat "$work/linux-$name.log" >&2; fail "lyrctl export ($name)"; }
  # Windows shows no FUSE mount type: to lyrctl.exe the served disk is a
  # plain file, opened with --force.
  wine "$exe" --device "$(windows_path "$work/mnt/disk")" --force export --to "$(windows_path "$work/windows/$name")" \
    --mpeg-format "$mpeg" --pcm-format "$pcm" --sha1 --all --quiet >"$work/windows-$name.log" 2>&1 ||
    { cat "$work/windows-$name.log" >&2; fail "lyrctl.exe export ($name)"; }
  [ -n "$(ls -A "$work/linux/$name")" ] || fail "the Linux export ($name) wrote nothing"
  diff -r "$work/linux/$name" "$work/windows/$name" || fail "lyrctl.exe's $name export differs from lyrctl's"
done

# Each .txt names the digest of the file beside it.
checked=0
for txt in "$work"/windows/*/*.txt; do
  audio=${txt%.txt}
  for candidate in "$audio".*; do [ "$candidate" != "$txt" ] && audio=$candidate && break; done
  digest=$(sha1sum "$audio" | cut -d' ' -f1)
  grep -qi "$digest" "$txt" || fail "$txt does not hold sha1sum's $digest"
  echo "$(sha1sum "$audio" | sed "s|$work/||")  <- $(basename "$txt")"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no .txt digest files written"
echo "lyrctl.exe under Wine: ${#formats[@]} exports equal to lyrctl's, $checked digests confirmed by sha1sum"
