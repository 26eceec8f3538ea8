#!/usr/bin/env bash
# A 2 MiB firmware update and its read-back through the FUSE-served stand-in:
# the maintenance layer's update (pieces, status, read-back, comparison,
# release) against its floor, the same transfers as bare pwrite/pread calls.
# Prints medians and the ratio floor / ours (1.0 = no cost above the floor).
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${ROUNDS:-7}
source "$(dirname "$0")/../common.sh"

"$build/tools/lyr-emu/lyr-emu" init "$work/store" >/dev/null
"$build/tools/lyr-emu/lyr-emu" pack-update "$work/fw.coe" --sample 2097144 >/dev/null
serve "$build"

# Each run prints the time of the transfers alone; the whole process (start
# to exit, with opening the link) is timed here as well.
ours=()
floor=()
ours_whole=()
floor_whole=()
for _ in $(seq "$rounds"); do
  t0=$(date +%s.%N)
  ours+=("$("$build/bench/firmware/bench_firmware_update" "$mnt/disk" "$work/fw.coe" 2>/dev/null)")
  ours_whole+=("$(since)")
  t0=$(date +%s.%N)
  floor+=("$("$build/bench/firmware/bench_firmware_update" "$mnt/disk" "$work/fw.coe" --floor 2>/dev/null)")
  floor_whole+=("$(since)")
done
m_ours=$(median "${ours[@]}")
m_floor=$(median "${floor[@]}")
m_ours_whole=$(median "${ours_whole[@]}")
m_floor_whole=$(median "${floor_whole[@]}")
printf 'firmware update of 2 MiB (2,097,144 image bytes) and read-back, median of %d runs\n' "$rounds"
printf '  maintenance layer:                   %.3f s transfers, %.3f s whole process\n' "$m_ours" "$m_ours_whole"
printf '  floor, bare pwrite/pread per piece:  %.3f s transfers, %.3f s whole process\n' "$m_floor" "$m_floor_whole"
printf '  ratio (floor / ours): %.2f transfers, %.2f whole process   (target 0.8 or better)\n' \
  "$(echo "$m_floor / $m_ours" | bc -l)" "$(echo "$m_floor_whole / $m_ours_whole" | bc -l)"
bench_row "firmware update 2 MiB + read-back, whole process ($rounds runs; ratio floor / ours)" \
  "$(printf %.3f "$m_ours_whole") s" "bare pwrite/pread floor $(printf %.3f "$m_floor_whole") s" \
  "$(printf %.2f "$(echo "$m_floor_whole / $m_ours_whole" | bc -l)")" ">= 0.8"
bench_row "firmware update 2 MiB + read-back, transfers alone" "$(printf %.3f "$m_ours") s" \
  "bare pwrite/pread floor $(printf %.3f "$m_floor") s" "$(printf %.2f "$(echo "$m_floor / $m_ours" | bc -l)")" ">= 0.8"
