#!/usr/bin/env bash
# SHA-256 of a 256 MiB file: lyr-sha256sum (the SHA-256 engine, 1 MiB reads)
# against sha256sum and openssl dgst -sha256; then lyrctl verify of a 1 GiB
# bag (both payload manifests, so every file gets SHA-256 and SHA-1 in one
# read) against sha256sum -c of the same files. Interleaved runs, page cache
# warm for every tool, whole processes; prints medians, the number of runs
# and the ratios (peer time / our time; above 1.0 ours is faster).
# Usage: bench/archive/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
ours="$build/bench/archive/lyr-sha256sum"
lyrctl="$build/tools/lyrctl/lyrctl"
for tool in "$ours" "$lyrctl"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/lyr-archive-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT

# Median times (microseconds) of each named command, interleaved; the first
# round only warms the page cache.
declare -A times
time_tools() { # name=command pairs via the arrays below
  times=()
  for ((r = 0; r < runs + 1; r++)); do
    for name in "${!cmds[@]}"; do
      start=$(date +%s%N)
      bash -c "${cmds[$name]}" > /dev/null
      end=$(date +%s%N)
      [ "$r" -gt 0 ] && times[$name]+="$(((end - start) / 1000)) "
    done
  done
}

report() { # title mib ours-name peer-name goal
  python3 - "$@" "${times[$3]}" "${times[$4]}" <<'PY'
import os, statistics, sys
title, mib, ours, peer, goal, a, b = sys.argv[1:8]
ta, tb = statistics.median(int(x) for x in a.split()) / 1e6, statistics.median(int(x) for x in b.split()) / 1e6
n = len(a.split())
print(f"{title}, whole process, median of {n} runs:")
print(f"  {ours:22s} {ta:7.3f} s  ({int(mib) / ta:7.1f} MiB/s)")
print(f"  {peer:22s} {tb:7.3f} s  ({int(mib) / tb:7.1f} MiB/s)")
print(f"  ratio: {tb / ta:.2f}  (goal {goal})")
if os.environ.get("LYR_BENCH_TABLE"):
    with open(os.environ["LYR_BENCH_TABLE"], "a") as table:
        table.write("\t".join([f"{title} ({n} runs)", f"{ta:.3f} s", f"{peer} {tb:.3f} s", f"{tb / ta:.2f}", goal]) + "\n")
PY
}

# 1. SHA-256 of 256 MiB.
file="$dir/input.bin"
head -c $((256 << 20)) /dev/urandom > "$file"
want=$(sha256sum "$file" | cut -d' ' -f1)
got=$("$ours" "$file" | cut -d' ' -f1)
ssl=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
if [ "$want" != "$got" ] || [ "$want" != "$ssl" ]; then
  echo "digests differ: sha256sum $want, lyr $got, openssl $ssl" >&2
  exit 1
fi
declare -A cmds=(
  [lyr-sha256sum]="'$ours' '$file'"
  [sha256sum]="sha256sum '$file'"
  [openssl]="openssl dgst -sha256 '$file'"
)
time_tools
report "SHA-256 256 MiB" 256 lyr-sha256sum openssl ">= 1.0"
report "SHA-256 256 MiB" 256 lyr-sha256sum sha256sum "-"
rm -f "$file"

# 2. verify of a 1 GiB bag: eight 128 MiB recordings.
bag="$dir/archive/bag"
mkdir -p "$bag/data"
for i in 1 2 3 4 5 6 7 8; do head -c $((128 << 20)) /dev/urandom > "$bag/data/rec$i.wav"; done
(cd "$bag" && sha256sum data/*.wav > manifest-sha256.txt && sha1sum data/*.wav > manifest-sha1.txt)
printf 'BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n' > "$bag/bagit.txt"
printf 'Payload-Oxum: %d.8\n' $((1024 << 20)) > "$bag/bag-info.txt"
"$lyrctl" verify --quiet "$dir/archive" || { echo "lyrctl verify failed on a whole bag" >&2; exit 1; }
unset cmds
declare -A cmds=(
  [lyrctl-verify]="'$lyrctl' verify --quiet '$dir/archive'"
  [sha256sum-c]="cd '$bag' && sha256sum --quiet -c manifest-sha256.txt"
)
time_tools
report "verify 1 GiB bag (SHA-256+SHA-1)" 1024 lyrctl-verify sha256sum-c ">= 0.9"
