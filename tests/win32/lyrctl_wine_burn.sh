#!/usr/bin/env bash
# lyrctl.exe under Wine lists the drives and burns an audio CD through the
# stand-in disc writer built for Windows (cdrecord.exe, cdrskin.exe,
# wodim.exe), from a stand-in recorder the Linux lyr-emu serves: the same
# texts and exit statuses as the Linux lyrctl with the Linux stand-in writer,
# and tracks equal to the ones the Linux lyrctl burns (byte for byte, or
# within one sample step where the two libsoxr builds round apart).
# Usage: lyrctl_wine_burn.sh LYRCTL_EXE WINDOWS_WRITER_BIN LINUX_BUILD
set -uo pipefail
exe=$1
win_bin=$2
linux=$3
linux_bin=$linux/tools/lyr-burn-emu/bin
# shellcheck source=tests/win32/wine_stand_in.sh
source "$(dirname "$0")/wine_stand_in.sh"
[ -x "$linux_bin/cdrecord" ] || skip "no lyr-burn-emu in the Linux build $linux (make build)"
serve_demo

# One writer at 0,0,0 in each system's own state folder.
writer_state() { # SIDE DISC
  mkdir -p "$work/$1/state" "$work/$1/temp"
  echo "0,0,0 'HL-DT-ST' 'DVDRAM GH22NS50' 0x1FFF 0x1FEE" >"$work/$1/state/drives.txt"
  printf '%b' "$2" >"$work/$1/state/disc-0,0,0.txt"
}
# Runs lyrctl (linux) or lyrctl.exe (windows) with writer WRITER; stdout to
# SIDE.out, stderr to SIDE.err, the exit status to SIDE.code.
run() { # SIDE WRITER ARGS...
  local side=$1 writer=$2
  shift 2
  local status
  if [ "$side" = linux ]; then
    LYR_CDRECORD=$linux_bin/$writer LYR_BURN_EMU_STATE=$work/linux/state \
      "$ctl" --device "$work/mnt/disk" "$@" >"$work/linux.out" 2>"$work/linux.err"
    status=$?
  else
    # Wine hands the environment on; the Windows writer reads Windows paths.
    LYR_CDRECORD=$(windows_path "$win_bin/$writer.exe") LYR_BURN_EMU_STATE=$(windows_path "$work/windows/state") \
      wine "$exe" --device "$(windows_path "$work/mnt/disk")" --force "$@" >"$work/windows.out" 2>"$work/windows.err"
    status=$?
  fi
  echo "$status" >"$work/$side.code"
}
# Both sides' output and status must agree: line ends aside, the paths of
# the tools, which are each system's own, and the progress lines, which
# depend on when the writer's output was polled.
same() { # WHAT
  for stream in out err code; do
    for side in linux windows; do
      tr -d '\r' <"$work/$side.$stream" | grep -v -E '^(Writer|Image maker): |^[A-Za-z]+\.\.\. +[0-9]+%$' >"$work/$side.$stream.cmp"
    done
    diff "$work/linux.$stream.cmp" "$work/windows.$stream.cmp" >"$work/diff" ||
      { cat "$work/diff" >&2; fail "$1: lyrctl.exe's $stream differs from lyrctl's"; }
  done
}

checks=0
for writer in cdrecord cdrskin wodim; do
  writer_state linux 'kind=CD-R\nblank=1\nfree=359849\n'
  writer_state windows 'kind=CD-R\nblank=1\nfree=359849\n'

  for side in linux windows; do run "$side" "$writer" drives; done
  same "drives ($writer)"
  grep -q "^Writer: .*$writer.exe ($writer)" "$work/windows.out" ||
    fail "drives ($writer): lyrctl.exe names another writer: $(cat "$work/windows.out")"
  grep -q 'DVDRAM GH22NS50' "$work/linux.out" || fail "drives ($writer) lists no drive: $(cat "$work/linux.out")"

  # MPEG and PCM recordings at 48, 44.1 and 32 kHz: decoded, converted,
  # written as tracks.
  for side in linux windows; do
    run "$side" "$writer" burn-audio --temp "$([ "$side" = linux ] && echo "$work/linux/temp" ||
      windows_path "$work/windows/temp")" 1 4 6
  done
  same "burn-audio ($writer)"
  [ "$(cat "$work/linux.code")" = 0 ] || fail "burn-audio ($writer): $(cat "$work/linux.err")"
  tracks=$(ls "$work/linux/state/burned/0,0,0" | wc -l)
  [ "$tracks" = 3 ] || fail "burn-audio ($writer) burned $tracks tracks, not 3"
  # Byte for byte where no conversion runs (44.1 kHz); the converted tracks
  # come from two builds of libsoxr (Debian's, and the DLL cross-built with
  # other compiler flags), whose floating-point sums may differ in the last
  # bit: the same length, and samples at most one step apart.
  python3 - "$work/linux/state/burned/0,0,0" "$work/windows/state/burned/0,0,0" <<'PY' ||
import array, os, sys
a_dir, b_dir = sys.argv[1:]
for name in sorted(os.listdir(a_dir)):
    a, b = array.array("h"), array.array("h")
    a.frombytes(open(os.path.join(a_dir, name), "rb").read())
    b.frombytes(open(os.path.join(b_dir, name), "rb").read())
    if len(a) != len(b):
        sys.exit(f"{name}: {len(a)} samples against {len(b)}")
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
    print(f"{name}: {len(a)} samples, largest difference {worst}")
    if name == "track02.cdda" and worst != 0 or worst > 1:
        sys.exit(f"{name} differs")
PY
    fail "burn-audio ($writer): lyrctl.exe's tracks differ from lyrctl's"
  [ -z "$(ls -A "$work/windows/temp")" ] || fail "burn-audio ($writer) left temporary files"
  checks=$((checks + 1))
  rm -rf "$work/linux" "$work/windows"
done

# A refusal: the same words and status on both.
writer_state linux 'kind=none\n'
writer_state windows 'kind=none\n'
for side in linux windows; do run "$side" cdrecord burn-audio 1; done
same "burn-audio without a disc"
[ "$(cat "$work/linux.code")" != 0 ] || fail "burn-audio without a disc succeeded"

echo "lyrctl.exe under Wine: drives and burn-audio through $checks writers equal to lyrctl's, tracks equal within one step"
