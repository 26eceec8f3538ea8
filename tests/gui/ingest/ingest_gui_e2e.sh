#!/usr/bin/env bash
# The Ingest panel end to end on a virtual X display, as a user meets it: the
# demo stand-in is plugged in and the window links it; View > Ingest opens
# the panel with the archive folder kept from last time, Start lets the
# window's recorder go and the station ingests it; its row finishes, the
# recordings arrive in the archive and the custody log shows them; Stop
# ends the station. Exit 77 is a skip (no FUSE, xvfb-run, xdotool or
# openbox); in CI (CI=true) those fail. LYR_E2E_SHOT names a PNG for the
# screen with the panel after the ingest.
set -uo pipefail
build=$(realpath "$1")
emu="$build/tools/lyr-emu/lyr-emu"
manager="$build/src/app/lyr-manager"

script_args=("$@")
gui_tools=(openbox)
source "$(dirname "$0")/../../e2e/gui_e2e_support.sh"
rerun_in_xvfb

work=$(mktemp -d "${TMPDIR:-/tmp}/lyr-ingest-gui-XXXXXX")
trap cleanup EXIT

openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

"$emu" init "$work/store" --demo >/dev/null || fail "lyr-emu init"
recordings=$(find "$work/store" -maxdepth 1 -type d -name 'LYR*' | wc -l)
mkdir -p "$work/mnt" "$work/sys/block" "$work/run" "$work/config/lyr-manager" "$work/archive"
chmod 700 "$work/run"
# The folder chosen last time.
printf '[common]\nIngest_Path=%s\n' "$work/archive" >"$work/config/lyr-manager/cfgfile.ini"

"$emu" serve "$work/store" "$work/mnt" --sysfs "$work/sys" >"$work/serve.log" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do [ -e "$work/mnt/disk" ] && break; sleep 0.1; done

LC_ALL=C.UTF-8 LYR_TRACE=1 LYR_SYSFS_ROOT="$work/sys" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" LYR_AUDIO=null \
  "$manager" >"$work/mgr.log" 2>&1 &
mgr_pid=$!
wait_for 'pane "LYR Connected"' 1
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^TORVI LYR$' | head -1)
[ -n "$window" ] || fail "no visible window"

# View > Ingest, from the keyboard.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key alt+v
sleep 0.5
xdotool key i
wait_for 'frame: command viewIngest' 1
panel=$(timeout 10 xdotool search --sync --onlyvisible --name '^Ingest$' | head -1)
[ -n "$panel" ] || fail "the Ingest panel did not open"

# Start: the window lets go of its recorder first, then the station runs.
xdotool windowactivate --sync "$panel" 2>/dev/null
xdotool key alt+s
wait_for "ingest: starting into $work/archive" 1
wait_for 'frame: command fileSafelyRemove' 1
wait_for 'ingest: running' 1
for _ in $(seq 600); do
  grep -qE 'ingest: [^ ]+ Finished' "$work/mgr.log" && break
  grep -qE 'ingest: [^ ]+ Failed' "$work/mgr.log" && fail "the recorder failed"
  sleep 0.1
done
grep -qE 'ingest: [^ ]+ Finished' "$work/mgr.log" || fail "the recorder did not finish within 60 s"
arrived=$(find "$work/archive" -type f \( -name '*.wav' -o -name '*.WAV' \) | wc -l)
[ "$arrived" -ge "$recordings" ] || fail "$arrived of $recordings recordings arrived in the archive"
[ -s "$work/archive/custody.log" ] || fail "no custody.log in the archive"
[ "$(grep -c 'ingest: custody ' "$work/mgr.log")" -ge "$recordings" ] || fail "the panel did not show the custody entries"
sleep 0.5
[ -n "${LYR_E2E_SHOT:-}" ] && import -window root "$LYR_E2E_SHOT" 2>/dev/null

# Stop: the station ends; the window does not take the recorder back by
# itself (File > Connect does).
xdotool windowactivate --sync "$panel" 2>/dev/null
xdotool key alt+p
wait_for 'ingest: stopped' 1
stop_manager
echo "ingest through the panel: $arrived recordings"
