#!/usr/bin/env bash
# lyrctl.exe under Wine lists the drives and burns an audio CD through the
# stand-in disc writer built for Windows (cdrecord.exe, cdrskin.exe,
# wodim.exe), from a stand-in recorder the Linux lyr-emu serves: the same
# texts and exit statuses as the Linux lyrctl with the Linux stand-in writer,
# and tracks byte for byte equal to the ones the Linux lyrctl burns.
# Usage: lyrctl_wine_burn.sh LYRCTL_EXE WINDOWS_WRITER_BIN LINUX_BUILD
set -uo pipefail
exe=$1
win_bin=$2
linux=$3
emu=$linux/tools/lyr-emu/lyr-emu
ctl=$linux/tools/lyrctl/lyrctl
linux_bin=$linux/tools/lyr-burn-emu/bin

in_ci() { case "${CI:-}" in "" | false | 0) return 1 ;; *) return 0 ;; esac; }
skip() {
  if in_ci; then echo "FAIL: $*" >&2; exit 1; fi
  echo "SKIP: $*" >&2
  exit 77
}
[ -x "$emu" ] && [ -x "$ctl" ] && [ -x "$linux_bin/cdrecord" ] ||
  skip "no lyr-emu, lyrctl and lyr-burn-emu in the Linux build $linux (make build)"
command -v wine >/dev/null || skip "wine is not installed"
{ exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
exec 3>&-

work=$(mktemp -d "${TMPDIR:-/tmp}/lyr-wine-burn-XXXXXX")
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
