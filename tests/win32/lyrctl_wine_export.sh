#!/usr/bin/env bash
# lyrctl.exe under Wine exports the recordings of a stand-in recorder, served
# by the Linux lyr-emu and opened through Wine's Z: drive, as WAVE, BWF and
# MPEG files with SHA-1 .txt files: byte for byte what the Linux lyrctl
# writes, and digests that sha1sum confirms.
# Usage: lyrctl_wine_export.sh LYRCTL_EXE LINUX_BUILD
set -uo pipefail
exe=$1
linux=$2
emu=$linux/tools/lyr-emu/lyr-emu
ctl=$linux/tools/lyrctl/lyrctl

in_ci() { case "${CI:-}" in "" | false | 0) return 1 ;; *) return 0 ;; esac; }
skip() {
  if in_ci; then echo "FAIL: $*" >&2; exit 1; fi
  echo "SKIP: $*" >&2
  exit 77
}
[ -x "$emu" ] && [ -x "$ctl" ] || skip "no lyr-emu and lyrctl in the Linux build $linux (make build)"
command -v wine >/dev/null || skip "wine is not installed"
{ exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
exec 3>&-

work=$(mktemp -d "${TMPDIR:-/tmp}/lyr-wine-e2e-XXXXXX")
emu_pid=""
cleanup() {
  if [ -n "$emu_pid" ]; then kill -INT "$emu_pid" 2>/dev/null; wait "$emu_pid" 2>/dev/null; fi
  mountpoint -q "$work/mnt" 2>/dev/null && fusermount3 -u -z "$work/mnt"
  [ -n "${LYR_E2E_KEEP:-}" ] && return
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- lyr-emu:" >&2
  cat "$work/serve.log" >&2 2>/dev/null
  exit 1
}
# The Windows name of a Linux path, on Wine's Z: drive.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

"$emu" init "$work/store" --demo >/dev/null || fail "lyr-emu init"
mkdir -p "$work/mnt"
"$emu" serve "$work/store" "$work/mnt" >"$work/serve.log" 2>&1 &
emu_pid=$!
for _ in $(seq 200); do [ -f "$work/mnt/disk" ] && break; sleep 0.05; done
[ -f "$work/mnt/disk" ] || fail "the stand-in did not serve"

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
