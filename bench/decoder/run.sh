#!/usr/bin/env bash
# Layer II decoding speed: lyr-mp2-decode (the player's decoder, on the
# kernel it picks for this processor) against `mpg123 -q -s` on 10-minute
# files made by twolame: 48 kHz stereo at 192 kbit/s (joint stereo) and
# 384 kbit/s, 44.1 kHz stereo at 256 kbit/s, and 32 kHz mono at 96 kbit/s.
# Both as whole processes writing to /dev/null, interleaved. Prints per
# stream the median times and the speed ratio (mpg123 time / our time; above
# 1.0 means ours is faster), in wall time (the goal) and in CPU time.
# Usage: bench/decoder/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
ours="$build/bench/decoder/lyr-mp2-decode"
[ -x "$ours" ] || { echo "missing $ours (build first)" >&2; exit 1; }
for tool in sox twolame mpg123; do
  command -v "$tool" > /dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/lyr-decoder-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
# name rate channels kbit/s twolame-mode
streams=("48k-stereo-192 48000 2 192 j" "48k-stereo-384 48000 2 384 s" "44k-stereo-256 44100 2 256 s"
  "32k-mono-96 32000 1 96 m")
for stream in "${streams[@]}"; do
  read -r name rate channels kbits mode <<< "$stream"
  # Music-like material: two crossing sweeps, a little noise, a slow tremolo.
  sox -n -r "$rate" -c "$channels" -b 16 "$dir/signal.wav" synth 600 sine 60-9000 sine 90-14000 synth 600 \
    pinknoise mix tremolo 0.5 40 vol 0.4 2> /dev/null
  twolame --quiet -b "$kbits" -m "$mode" "$dir/signal.wav" "$dir/$name.mp2"
  rm -f "$dir/signal.wav"
  # Both decoders must give the same amount of audio. Ours always writes
  # stereo (the player's format); mpg123 writes a mono stream as mono, which
  # is less work for it.
  ours_bytes=$("$ours" "$dir/$name.mp2" | wc -c)
  peer_bytes=$(mpg123 -q -s "$dir/$name.mp2" | wc -c)
  if [ "$ours_bytes" != $((peer_bytes * (3 - channels))) ]; then
    echo "$name: output sizes differ: ours $ours_bytes, mpg123 $peer_bytes" >&2
    exit 1
  fi
done

# Interleaved runs so that a noisy neighbour hits both alike; the first
# round only warms the caches. Wall time and CPU time (user + system) per run;
# on a shared machine the CPU-time ratio is the steadier figure.
python3 - "$ours" "$dir" "$runs" "${streams[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time

def row(*cells):
    if os.environ.get("LYR_BENCH_TABLE"):
        with open(os.environ["LYR_BENCH_TABLE"], "a") as table:
            table.write("\t".join(cells) + "\n")
ours, folder, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
kernel = subprocess.run([ours, "--kernel"], capture_output=True, text=True).stdout.strip() or "?"
print(f"our synthesis kernel: {kernel}; {runs} runs each, alternated")
for stream in sys.argv[4:]:
    name = stream.split()[0]
    mp2 = os.path.join(folder, name + ".mp2")
    tools = {"ours": [ours, mp2], "mpg123": ["mpg123", "-q", "-s", mp2]}
    wall = {k: [] for k in tools}
    cpu = {k: [] for k in tools}
    with open(os.devnull, "wb") as null:
        for r in range(runs + 1):
            for who, cmd in tools.items():
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                start = time.perf_counter()
                subprocess.run(cmd, stdout=null, check=True)
                end = time.perf_counter()
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                if r > 0:
                    wall[who].append(end - start)
                    cpu[who].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    w = {k: statistics.median(v) for k, v in wall.items()}
    c = {k: statistics.median(v) for k, v in cpu.items()}
    print(f"{name:15s} ours wall {w['ours']:6.3f} s cpu {c['ours']:6.3f} s   "
          f"mpg123 -q -s wall {w['mpg123']:6.3f} s cpu {c['mpg123']:6.3f} s   "
          f"ratio {w['mpg123'] / w['ours']:.2f} wall, {c['mpg123'] / c['ours']:.2f} cpu")
    row(f"Layer II decode 600 s {name}, wall ({runs} runs, {kernel})", f"{w['ours']:.3f} s",
        f"mpg123 -q -s {w['mpg123']:.3f} s", f"{w['mpg123'] / w['ours']:.2f}", ">= 2.0")
    row(f"Layer II decode 600 s {name}, CPU time", f"{c['ours']:.3f} s",
        f"mpg123 -q -s {c['mpg123']:.3f} s", f"{c['mpg123'] / c['ours']:.2f}", ">= 2.0")
PY
