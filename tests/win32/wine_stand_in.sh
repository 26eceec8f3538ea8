# Sourced by the lyrctl.exe tests under Wine: the checks that skip a test
# this machine cannot run, a work folder, and a demo stand-in recorder served
# over FUSE by the Linux build's lyr-emu, stopped when the test ends.
# Before sourcing: exe (lyrctl.exe) and linux (the Linux build) are set.
# After: emu, ctl, work, disk, emu_pid, and fail, skip, windows_path,
# serve_demo. A test that starts processes of its own lists their ids in
# extra_pids, for the end to stop.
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
disk=$work/mnt/disk
emu_pid=""
extra_pids=""
cleanup() {
  local pid
  for pid in $extra_pids; do kill "$pid" 2>/dev/null; done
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

# The demo recordings served as $disk.
serve_demo() {
  "$emu" init "$work/store" --demo >/dev/null || fail "lyr-emu init"
  mkdir -p "$work/mnt"
  "$emu" serve "$work/store" "$work/mnt" >"$work/serve.log" 2>&1 &
  emu_pid=$!
  for _ in $(seq 200); do [ -f "$disk" ] && break; sleep 0.05; done
  [ -f "$disk" ] || fail "the stand-in did not serve"
}
