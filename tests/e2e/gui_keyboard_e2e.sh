#!/usr/bin/env bash
# lyr-manager from the keyboard alone (xdotool key, the mouse never moves),
# under a window manager on a virtual X display with the stand-in recorder:
# Ctrl+P plays the first recording, Tab reaches the Stop button and Space
# presses it, Ctrl+P and Ctrl+Right play it again ten seconds on, N plays
# the next one and S stops it; the sound (SDL's disk driver) and the trace
# show each effect. Exit 77 is a skip (no FUSE, xvfb-run, xdotool or openbox here); in CI
# (CI=true) those fail.
set -uo pipefail
script_args=("$@")
gui_tools=(openbox)
source "$(dirname "$0")/gui_e2e_support.sh"
gui_test_begin keys

"$emu" init "$work/store" --demo >/dev/null || fail "lyr-emu init"
serve_store
start_connected_manager LYR_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
xdotool windowactivate --sync "$window" 2>/dev/null
sleep 0.3

# Ctrl+P plays: the first recording (12 s), as nothing is highlighted yet.
xdotool key ctrl+p
wait_for 'player: start of' 1
grep -qE 'player: start of [0-9A-F]+ gave 0' "$work/mgr.log" || fail "Ctrl+P did not play"
first=$(grep -oE 'player: start of [0-9A-F]+' "$work/mgr.log" | head -1 | awk '{print $4}')
wait_for 'player: at 1 of 12' 1

# The play list has the focus: Tab, Tab reach Stop, and Space presses it.
xdotool key Tab Tab space
wait_for 'player: stopped' 1
grep -qE 'player: at (9|1[0-2]) of 12' "$work/mgr.log" && fail "the recording played to its end: Stop did nothing"
[ "$(tr -d '\000' <"$work/audio.raw" | wc -c)" -gt 10000 ] || fail "only silence was played"

# Ctrl+P again, then Ctrl+Right: ten seconds on, so the end comes within a
# few seconds instead of ten.
xdotool key ctrl+p
wait_for 'player: start of' 2
wait_for 'player: at 1 of 12' 2
xdotool key ctrl+Right
wait_for 'player: seek to' 1
grep -qE 'player: seek to 1[0-2] s' "$work/mgr.log" || fail "Ctrl+Right did not seek ten seconds on"
sought=$(date +%s)
wait_for 'player: stopped' 2
[ $(($(date +%s) - sought)) -le 5 ] || fail "the end came $(($(date +%s) - sought)) s after the seek"

# N: the next recording plays; S stops it.
xdotool key n
wait_for 'player: start of' 3
second=$(grep -oE 'player: start of [0-9A-F]+' "$work/mgr.log" | sed -n 3p | awk '{print $4}')
[ "$second" != "$first" ] || fail "N played $first again"
xdotool key s
wait_for 'player: stopped' 3
grep -qF 'frame: hidden' "$work/mgr.log" && fail "the window went away"

stop_manager
echo "PASS"
