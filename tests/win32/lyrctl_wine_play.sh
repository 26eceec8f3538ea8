#!/usr/bin/env bash
# lyrctl.exe play under Wine against a stand-in recorder served by the Linux
# lyr-emu. With the null output it plays in real time to the end and prints
# and exits as the Linux lyrctl does, refusals included; Ctrl+C and a
# recorder that goes away end it as on Linux; the wave output (winmm) either
# plays or says why no device opened.
# Usage: lyrctl_wine_play.sh LYRCTL_EXE LINUX_BUILD
set -uo pipefail
exe=$1
linux=$2
. "$(dirname "$0")/wine_stand_in.sh"
command -v jq >/dev/null || skip "jq is not installed"
now() { date +%s.%N; }
# Waits up to $2 seconds for process $1 to end; its exit status (137 when
# it had to be killed).
wait_exit() {
  (sleep "$2" && kill -KILL "$1" 2>/dev/null) &
  local watch=$! code
  wait "$1"
  code=$?
  kill "$watch" 2>/dev/null
  wait "$watch" 2>/dev/null
  return "$code"
}

serve_demo

# The arguments after --device, and the seconds of sound each plays (the
# null output keeps real time): PCM and Layer II to the end, from a start,
# at double speed, with --json; a start past the end and an unknown name
# are refused.
cases=(
  "5|play LYR0006"
  "2|play LYR0005 --start 7"
  "1|play LYR0003 --start 6 --speed 200"
  "2|--json play LYR0006 --start 3"
  "0|play LYR0006 --start 99"
  "0|play NOPE"
)
n=0
for entry in "${cases[@]}"; do
  seconds=${entry%%|*}
  read -ra args <<<"${entry#*|}"
  n=$((n + 1))
  LYR_AUDIO=null "$ctl" --device "$disk" "${args[@]}" >"$work/linux-$n.out" 2>"$work/linux-$n.err" </dev/null
  linux_code=$?
  start=$(now)
  # Windows shows no FUSE mount type: to lyrctl.exe the served disk is a
  # plain file, opened with --force.
  LYR_AUDIO=null wine "$exe" --device "$(windows_path "$disk")" --force "${args[@]}" \
    >"$work/windows-$n.out" 2>"$work/windows-$n.err" </dev/null
  windows_code=$?
  took=$(echo "$(now) - $start" | bc)
  what="lyrctl.exe ${args[*]}"
  [ "$windows_code" = "$linux_code" ] ||
    { cat "$work/windows-$n.err" >&2; fail "$what exited $windows_code, lyrctl $linux_code"; }
  # The console's line ends are the only difference allowed; --json's last
  # position is wherever the last look found it.
  for stream in out err; do
    for side in linux windows; do
      tr -d '\r' <"$work/$side-$n.$stream" >"$work/$side-$n.$stream.text"
      if [ "$stream" = out ] && [ "${args[0]}" = --json ]; then
        jq -S 'del(.position_seconds)' "$work/$side-$n.$stream.text" >"$work/$side-$n.$stream.json" ||
          fail "$side: $what printed no JSON"
        mv "$work/$side-$n.$stream.json" "$work/$side-$n.$stream.text"
      fi
    done
    diff "$work/linux-$n.$stream.text" "$work/windows-$n.$stream.text" ||
      fail "$what: its std$stream differs from lyrctl's"
  done
  if [ "$seconds" -gt 0 ]; then
    [ "$linux_code" = 0 ] || { cat "$work/linux-$n.err" >&2; fail "lyrctl ${args[*]} exited $linux_code"; }
    [ "$(echo "$took >= $seconds - 0.3 && $took < $seconds + 15" | bc)" = 1 ] ||
      fail "$what took $took s to play $seconds s"
  fi
  echo "ok: ${args[*]} (exit $windows_code, $took s)"
done
jq -e '.ended == "end" and .complete == true' "$work/windows-4.out.text" >/dev/null ||
  fail "--json play did not end complete: $(cat "$work/windows-4.out.text")"

# The wave output: a machine with a sound device plays; one without says so
# and fails rather than playing silence.
LYR_AUDIO=winmm wine "$exe" --device "$(windows_path "$disk")" --force play LYR0006 --start 4 \
  >"$work/winmm.out" 2>"$work/winmm.err" </dev/null
code=$?
if [ "$code" = 0 ]; then
  echo "ok: the wave output played"
else
  [ "$code" = 1 ] || fail "lyrctl.exe play through winmm exited $code"
  grep -q '^lyrctl: no sound device: winmm audio' "$work/winmm.err" ||
    fail "no reason given for the missing sound device: $(cat "$work/winmm.err")"
  echo "ok: without a sound device: $(grep '^lyrctl: ' "$work/winmm.err" | tr -d '\r')"
fi

# Ctrl+C stops playback cleanly, as on Linux (exit 130).
LYR_AUDIO=null wine "$exe" --device "$(windows_path "$disk")" --force play LYR0001 \
  >"$work/int.out" 2>"$work/int.err" </dev/null &
play_pid=$!
extra_pids=$play_pid
sleep 7
kill -INT "$play_pid"
wait_exit "$play_pid" 5
code=$?
play_pid=""
extra_pids=""
[ "$code" = 130 ] || fail "lyrctl.exe play after Ctrl+C exited $code: $(cat "$work/int.err")"
[ "$(tr -d '\r' <"$work/int.err")" = "lyrctl: playback stopped" ] || fail "after Ctrl+C: $(cat "$work/int.err")"
echo "ok: Ctrl+C stops playback"

# A recorder that goes away ends playback within a second or so. (Wine and
# the connection take a few seconds before playing starts.)
LYR_AUDIO=null wine "$exe" --device "$(windows_path "$disk")" --force play LYR0001 \
  >"$work/gone.out" 2>"$work/gone.err" </dev/null &
play_pid=$!
extra_pids=$play_pid
sleep 7
kill -0 "$play_pid" 2>/dev/null || fail "lyrctl.exe play ended early: $(cat "$work/gone.err")"
kill -INT "$emu_pid"
wait "$emu_pid" 2>/dev/null
emu_pid=""
wait_exit "$play_pid" 5
code=$?
play_pid=""
extra_pids=""
[ "$code" = 1 ] || fail "lyrctl.exe play with the recorder gone exited $code: $(cat "$work/gone.err")"
grep -q "playback of LYR0001 stopped: the recorder is gone (error 1201)" "$work/gone.err" ||
  fail "the recorder gone: $(cat "$work/gone.err")"
echo "ok: a recorder gone ends playback"
echo "lyrctl.exe play under Wine: ${#cases[@]} runs equal to lyrctl's, Ctrl+C and a recorder gone as on Linux"
