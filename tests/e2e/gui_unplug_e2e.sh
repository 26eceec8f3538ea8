#!/usr/bin/env bash
# lyr-manager under a window manager on a virtual X display, the stand-in
# recorder unplugged (SIGUSR1 to lyr-emu) in the middle of work:
# - during "Copy all & Save" (Ctrl+A), each reply held back so that the copy
#   lasts: the window stays, and the notice names the files kept (the one
#   under way as .partial);
# - while the stand-in disc writer writes an audio CD: the writer finishes
#   the disc, the window stays, and the notice says the copied marks could
#   not be set.
# Exit 77 is a skip (no FUSE, xvfb-run, xdotool or openbox here); in CI
# (CI=true) those fail.
set -uo pipefail
script_args=("$@")
gui_tools=(openbox)
source "$(dirname "$0")/gui_e2e_support.sh"
gui_test_begin unplug
click_at() { xdotool mousemove --sync "${1%,*}" "${1#*,}" click 1; }
window_stays() {
  xdotool search --onlyvisible --name '^TORVI LYR$' >/dev/null 2>&1 || fail "the window went away $1"
  grep -qF 'frame: hidden in the tray' "$work/mgr.log" && fail "the window was put away $1"
}
# Answers the job's boxes ("Read file error!", ...) with Return, their
# default button, until the trace holds `text`: the notice comes once the
# job has ended.
answer_until() {
  local box
  for _ in $(seq 60); do
    grep -qF -- "$1" "$work/mgr.log" && return 0
    box=$(xdotool search --onlyvisible --name '^(Error|Warning|Information)$' 2>/dev/null | head -1)
    if [ -n "$box" ]; then
      xdotool windowactivate --sync "$box" 2>/dev/null
      xdotool key Return
    fi
    sleep 0.3
  done
  fail "no '$1' within 18 s"
}
# Closes the unplug notice (its OK is the default button).
close_notice() {
  local box
  box=$(timeout 5 xdotool search --sync --onlyvisible --name '^LYR unplugged$' | head -1)
  [ -n "$box" ] || fail "the unplug notice is not shown"
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key Return
  sleep 0.3
}

"$emu" init "$work/store" --demo >/dev/null || fail "lyr-emu init"
# Every reply held back: a copy lasts seconds.
sed -i 's/"slow_reply_ms": 0/"slow_reply_ms": 15/' "$work/store/recorder.json"
mkdir -p "$work/out" "$work/writer"
echo "0,0,0 'HL-DT-ST' 'DVDRAM GH22NS50' 0x1FFF 0x1FEE" >"$work/writer/drives.txt"
# The writer pauses after each track: the recorder goes while it writes.
printf 'kind=CD-R\nblank=1\nfree=359849\ntrack_delay_ms=3000\n' >"$work/writer/disc-0,0,0.txt"
serve_store
printf '[common]\nCopy_Path=%s\n' "$work/out" >"$work/bin/cfgfile.ini"
start_connected_manager LYR_AUDIO=null LYR_CDRECORD="$build/tools/lyr-burn-emu/bin/cdrecord" \
  LYR_BURN_EMU_STATE="$work/writer"

# Mid-copy: Copy all && Save, unplugged once a file is under way.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key ctrl+a
partial=""
for _ in $(seq 200); do
  partial=$(find "$work/out" -name '*.partial' | head -1)
  [ -n "$partial" ] && break
  sleep 0.05
done
[ -n "$partial" ] || fail "no file under way in the copy folder"
kill -USR1 "$emu_pid"
answer_until 'notice: "The LYR was unplugged during the copy.'
notice=$(grep -F 'notice: "The LYR was unplugged during the copy.' "$work/mgr.log" | tail -1)
# What is in the copy folder is what the notice names: the file under way
# as .partial, or, when it ended just before the unplug, the whole copies.
kept=$(find "$work/out" -type f -printf '%f\n')
[ -n "$kept" ] || fail "nothing was kept in the copy folder"
while read -r file; do
  case "$notice" in *"$file"*) ;; *) fail "the notice does not name $file: $notice" ;; esac
done <<<"$kept"
window_stays "after the unplug mid-copy"
import -window root "$work/unplug-copy.png" 2>/dev/null
close_notice

# Plugged in again; one recording to an audio CD.
kill -USR2 "$emu_pid"
wait_for 'pane "LYR Connected"' 2
wait_for ' rows, the first at ' 2
read -r row_x row_y < <(grep -oE 'the first at [0-9]+,[0-9]+' "$work/mgr.log" | tail -1 | sed -E 's/the first at ([0-9]+),([0-9]+)/\1 \2/')
open_panel
wait_for 'burn: 1 writers' 1
panel_at() {
  grep -F 'burn: page "' "$work/mgr.log" | tail -1 | grep -oE "$1 at [0-9]+,[0-9]+" | sed -E 's/.* at //'
}
wait_for 'burn: page "' 1
click_at "$(panel_at tab1)"
wait_for 'burn: page "Audio CD"' 1
xdotool windowactivate --sync "$window" 2>/dev/null
click_at "$row_x,$row_y"
xdotool key ctrl+b
wait_for 'burn: 1 of 1 recordings added' 1
xdotool windowactivate --sync "$panel" 2>/dev/null
click_at "$(panel_at burnButton)"
wait_for 'burn: Burning shown' 1
# Start, from the keyboard: the window manager may still move the dialog.
burning=$(timeout 10 xdotool search --sync --onlyvisible --name '^Burning$' | head -1)
[ -n "$burning" ] || fail "no Burning dialog"
press_in() { xdotool windowactivate --sync "$1" 2>/dev/null; xdotool key Return; }
press_in "$burning"
# Writing: the writer has the track, the recorder goes meanwhile.
for _ in $(seq 400); do [ -e "$work/writer/burned/0,0,0/track01.cdda" ] && break; sleep 0.05; done
[ -e "$work/writer/burned/0,0,0/track01.cdda" ] || fail "the writer got no track"
kill -USR1 "$emu_pid"
# "Access LYR Failed!" (the copied marks), then Finish; the notice follows.
answer_until 'burn: the job ended with'
press_in "$burning"  # Finish
answer_until 'notice: "The LYR was unplugged during the burn. The disc was written'
grep -qx 'blank=0' "$work/writer/disc-0,0,0.txt" || fail "the writer did not finish the disc"
window_stays "after the unplug mid-burn"
import -window root "$work/unplug-burn.png" 2>/dev/null
close_notice

stop_manager
echo "PASS"
