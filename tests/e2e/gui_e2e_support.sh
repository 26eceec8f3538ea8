# Sourced by the whole-program tests of lyr-manager on a virtual X display:
# skips (exit 77, or a failure in CI), the re-run under xvfb-run, the work
# folder with the stand-in, the program and a window manager ended on exit,
# and waiting for the program's trace. Needs $work set before gui_work_folder.

in_ci() { case "${CI:-}" in ""|false|0) return 1 ;; *) return 0 ;; esac; }
skip() {
  if in_ci; then echo "FAIL: $*" >&2; exit 1; fi
  echo "SKIP: $*" >&2; exit 77
}

# Runs the calling script again under xvfb-run once the tools it names and
# /dev/fuse are there.
rerun_in_xvfb() {
  [ -n "${LYR_E2E_IN_XVFB:-}" ] && return 0
  local tool
  for tool in xvfb-run xdotool "${gui_tools[@]}"; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
  { exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
  exec 3>&-
  exec xvfb-run -a -s "-screen 0 1280x800x24" env LYR_E2E_IN_XVFB=1 "$0" "${script_args[@]}"
}

emu_pid=""
mgr_pid=""
wm_pid=""
cleanup() {
  [ -n "$mgr_pid" ] && kill -KILL "$mgr_pid" 2>/dev/null
  if [ -n "$emu_pid" ]; then kill -INT "$emu_pid" 2>/dev/null; wait "$emu_pid" 2>/dev/null; fi
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  mountpoint -q "$work/mnt" 2>/dev/null && fusermount3 -u -z "$work/mnt"
  [ -n "${LYR_E2E_KEEP:-}" ] && return; rm -rf "$work"
}
fail() {
  echo "FAIL: $*" >&2
  # The screen as it was, for a run that names a place for it.
  [ -n "${LYR_E2E_FAIL_SHOT:-}" ] && import -window root "$LYR_E2E_FAIL_SHOT" 2>/dev/null
  echo "--- lyr-manager:" >&2; cat "$work/mgr.log" >&2
  echo "--- lyr-emu:" >&2; cat "$work/serve.log" >&2 2>/dev/null
  exit 1
}
# Waits until the program's trace holds `text` at least `count` times.
wait_for() {
  local text=$1 count=${2:-1}
  for _ in $(seq 200); do
    [ "$(grep -cF -- "$text" "$work/mgr.log")" -ge "$count" ] && return 0
    sleep 0.05
  done
  fail "no '$text' (#$count) within 10 s"
}
# SIGTERM ends the program through its closing sequence, with status 0.
stop_manager() {
  kill -TERM "$mgr_pid"
  for _ in $(seq 200); do kill -0 "$mgr_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$mgr_pid" 2>/dev/null && fail "lyr-manager did not end within 10 s of SIGTERM"
  wait "$mgr_pid"
  local code=$?
  mgr_pid=""
  [ "$code" -eq 0 ] || fail "lyr-manager ended with $code"
}

# The start every whole-program test shares: the programs of the build
# folder ($1) as $emu, $ctl and $manager, the re-run under xvfb-run, the
# work folder lyr-gui-NAME-* ended on exit and, when gui_tools names it,
# openbox running. Call it after setting script_args and gui_tools.
gui_test_begin() {
  build=$(realpath "${script_args[0]}")
  emu="$build/tools/lyr-emu/lyr-emu"
  ctl="$build/tools/lyrctl/lyrctl"
  manager="$build/src/app/lyr-manager"
  rerun_in_xvfb
  work=$(mktemp -d "${TMPDIR:-/tmp}/lyr-gui-$1-XXXXXX")
  trap cleanup EXIT
  case " ${gui_tools[*]} " in
    *" openbox "*)
      openbox >/dev/null 2>&1 &
      wm_pid=$!
      sleep 0.5
      ;;
  esac
  mkdir -p "$work/mnt" "$work/sys/block" "$work/run" "$work/config" "$work/bin"
  chmod 700 "$work/run"
  # From a folder of its own: its cfgfile.ini stays out of the build.
  cp "$manager" "$work/bin/lyr-manager"
  manager="$work/bin/lyr-manager"
}
# Serves the store made in $work/store, published in $work/sys, and waits
# for its disk.
serve_store() {
  "$emu" serve "$work/store" "$work/mnt" --sysfs "$work/sys" >"$work/serve.log" 2>&1 &
  emu_pid=$!
  for _ in $(seq 200); do [ -f "$work/mnt/disk" ] && break; sleep 0.05; done
  [ -f "$work/mnt/disk" ] || fail "the stand-in did not serve"
}
# Chooses a menu item of $window from the keyboard: Alt+$1 opens the menu,
# the keys $2 pick the item, and the trace must then hold $3 (the $4th
# time). A loaded machine may open the menu only after the keys went: the
# menu is closed and tried again, three times in all.
menu_command() {
  local menu=$1 keys=$2 text=$3 count=${4:-1}
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key "alt+$menu"
    sleep 0.5
    # shellcheck disable=SC2086
    xdotool key $keys
    for _ in $(seq 100); do
      [ "$(grep -cF -- "$text" "$work/mgr.log")" -ge "$count" ] && return 0
      sleep 0.05
    done
    xdotool key Escape Escape
  done
  fail "no '$text' (#$count) after Alt+$1 $2, tried three times"
}
# View > Copy / Burn from the keyboard (above Ingest at the foot of the
# menu); the panel's window in $panel. $1: how many times it was asked for,
# this one included.
open_panel() {
  menu_command v "Up Up Return" 'frame: command viewCopyBurn' "${1:-1}"
  panel=$(timeout 10 xdotool search --sync --onlyvisible --name '^Copy/Burn panel$' | head -1)
  [ -n "$panel" ] || fail "View > Copy / Burn showed no panel"
}
# Starts the program with its trace on, the work folder's sysfs tree,
# runtime and configuration folders and the VAR=VALUE settings given, and
# waits until it is connected with its list read; its window in $window.
start_connected_manager() {
  env LYR_TRACE=1 LYR_SYSFS_ROOT="$work/sys" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" "$@" \
    "$manager" >"$work/mgr.log" 2>&1 &
  mgr_pid=$!
  wait_for 'pane "LYR Connected"' 1
  wait_for ' rows, the first at ' 1
  window=$(timeout 10 xdotool search --sync --onlyvisible --name '^TORVI LYR$' | head -1)
  [ -n "$window" ] || fail "no visible window titled TORVI LYR"
}
