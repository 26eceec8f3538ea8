#!/usr/bin/env bash
# The ingest station: four stand-in recorders (the demo recordings and one
# of SIZE_MIB MiB each) ingested at once by `lyrctl ingest --watch`, against
# the same four ingested one after another by `lyrctl ingest`. Wall time of
# whole processes, from the start of the first to the last recorder's
# summary; every run starts from the same stores. Each stand-in is a FUSE
# server of its own: the CPU time the servers and lyrctl used is printed, to
# show how they share this machine's cores.
set -euo pipefail
build=$(realpath "${1:-build}")
size_mib=${SIZE_MIB:-16}
rounds=${ROUNDS:-3}
count=4
source "$(dirname "$0")/../common.sh"
ctl="$build/tools/lyrctl/lyrctl"
emu="$build/tools/lyr-emu/lyr-emu"

"$emu" init "$work/store" --demo >/dev/null
add_recording "$build" "$size_mib" BIG0001
mv "$work/store" "$work/pristine"

pids=()
stop_all() {
  for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; cleanup' EXIT

# cpu PID: user + system seconds the process used so far.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }

# fresh_all [SYSFS]: the four stores as they were, served (published in SYSFS when given).
fresh_all() {
  stop_all
  rm -rf "$work"/s? "$work"/m? "$work/out" "$work/sys"
  mkdir -p "$work/out" "$work/sys"
  for i in $(seq "$count"); do
    cp -a "$work/pristine" "$work/s$i"
    mkdir -p "$work/m$i"
  done
  sync
  # One after another: each published disk takes the next free name.
  for i in $(seq "$count"); do
    if [ -n "${1:-}" ]; then
      "$emu" serve "$work/s$i" "$work/m$i" --sysfs "$1" --serial "BENCH0$i" >"$work/serve$i.log" 2>&1 &
    else
      "$emu" serve "$work/s$i" "$work/m$i" >"$work/serve$i.log" 2>&1 &
    fi
    pids+=($!)
    for _ in $(seq 200); do [ -f "$work/m$i/disk" ] && break; sleep 0.05; done
    [ -z "${1:-}" ] || for _ in $(seq 200); do [ "$(ls "$1/block" 2>/dev/null | wc -l)" -ge "$i" ] && break; sleep 0.05; done
  done
}

server_cpu() {
  local total=0
  for p in "${pids[@]}"; do total=$(echo "$total + $(cpu "$p")" | bc -l); done
  echo "$total"
}

serial_t=()
parallel_t=()
for _ in $(seq "$rounds"); do
  fresh_all
  t0=$(date +%s.%N)
  for i in $(seq "$count"); do "$ctl" --device "$work/m$i/disk" ingest --quiet --to "$work/out" >/dev/null 2>&1; done
  serial_t+=("$(since)")
  serial_servers=$(server_cpu)

  fresh_all "$work/sys"
  t0=$(date +%s.%N)
  LYR_SYSFS_ROOT="$work/sys" "$ctl" ingest --watch --to "$work/out" >"$work/watch.out" 2>/dev/null &
  watch=$!
  for _ in $(seq 30000); do
    [ "$(grep -c ': ingested ' "$work/watch.out" || true)" -ge "$count" ] && break
    kill -0 "$watch" 2>/dev/null || break
    sleep 0.02
  done
  parallel_t+=("$(since)")
  parallel_servers=$(server_cpu)
  parallel_ctl=$(cpu "$watch")
  kill -INT "$watch"; wait "$watch" || true
done
m_serial=$(median "${serial_t[@]}")
m_parallel=$(median "${parallel_t[@]}")
printf '%d stand-ins (demo recordings + %d MiB each), median of %d runs, %d cores\n' "$count" "$size_mib" "$rounds" "$(nproc)"
printf '  one after another (lyrctl ingest x%d):   %.3f s\n' "$count" "$m_serial"
printf '  at once (lyrctl ingest --watch):         %.3f s   ratio (one after another / at once): %.2f\n' \
  "$m_parallel" "$(echo "$m_serial / $m_parallel" | bc -l)"
printf '  CPU of the %d FUSE servers: %.2f s one after another, %.2f s at once; lyrctl --watch %.2f s\n' \
  "$count" "$serial_servers" "$parallel_servers" "$parallel_ctl"
printf '  on %d cores the servers and lyrctl used %.2f s of CPU in %.3f s: the ingest waits on the\n' \
  "$(nproc)" "$(echo "$parallel_servers + $parallel_ctl" | bc -l)" "$m_parallel"
printf '   stand-ins'"'"' replies and each connection'"'"'s 1 s settle, which overlap at once, not on the cores\n'
bench_row "ingest --watch, $count stand-ins at once vs one after another ($rounds runs)" \
  "$(printf %.3f "$m_parallel") s" "one after another $(printf %.3f "$m_serial") s" \
  "$(printf %.2f "$(echo "$m_serial / $m_parallel" | bc -l)")" "> 1.0"
