#!/usr/bin/env bash
# The speed benchmark in one command: builds an optimised brix and runs the fixed cases on one thread and
# on every core, printing a table of primaries per second per thread, the parallel efficiency from one
# thread to all cores, the set-up time and the peak resident memory of the all-core run.
#
#   bench/run-bench.sh [--quick] [--threads N] [--only CASE] [--gpu] [--binary BRIX --data DIR]
#
# --gpu adds the GPU engine on PoCL's CPU device (BGE_CL_DEVICE_TYPE=all, PoCL limited to the same N
# cores): the all-core run again with -gpuonly, its primaries per second beside the CPU engine's, and
# their ratio (GPU / CPU; the target is at least 0.5). On a machine with a GPU, BGE_CL_DEVICE_TYPE=gpu in the
# environment times the GPU engine on the GPU devices alone. bench/gpu-results.md keeps the rows measured.
#
# --binary and --data time an already built brix (and its installation folder holding libBrix.data)
# instead of building one, e.g. to compare two versions.
#
# Cases (bench/cases/ and examples/):
#   water-70, water-150, water-230   protons, sigma 4 mm, 20 x 20 x 30 cm water, 1 mm voxels, all physics on
#   head-ct                          the built-in head CT with a 5 x 5 field of 120 MeV spots
#   carbon-290                       12C of 290 MeV/u in the same water phantom
#   dij-spots                        81 spots of 120 MeV with influence-matrix scoring (2 mm voxels)
#
# The rates come from brix's own "Tracking rate" line (tracking only); set-up is its "initialization"
# time; peak memory is the maximum resident set reported by /usr/bin/time (GNU time) when present.
# On a machine shared with other work the numbers are noisy: rerun, or compare instruction counts
# (perf stat -e instructions) rather than seconds. Nothing here is asserted by a test.
# Each tracking thread owns a fixed share of the primaries (every n-th one), so the all-core run advances
# at the pace of its slowest core: on a virtual machine whose cores run at unequal speeds the efficiency
# shows that spread. To see it, time one-thread runs pinned to each core at once (taskset -c K) and
# compare the all-core rate with the slowest of them times the core count.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIX_BUILD_DIR:-$top/build}
threads=$(nproc)
quick=0
only=""
gpu=0
binary=""
data=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --threads) threads=$2; shift ;;
    --only) only=$2; shift ;;
    --gpu) gpu=1 ;;
    --binary) binary=$2; shift ;;
    --data) data=$2; shift ;;
    *) echo "usage: $0 [--quick] [--threads N] [--only CASE] [--gpu] [--binary BRIX --data DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$binary" ]; then
  [ -x "$binary" ] && [ -f "$data/libBrix.data" ] || { echo "--binary needs an executable and --data its installation folder" >&2; exit 2; }
  brix=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
  export BRIXDIR=$(cd "$data" && pwd) BRIX_GPU_AVAILABLE=0
else
  # The tree of the example and test commands, built as it stands (its generator); a missing one is
  # configured for Release.
  "$top/scripts/ensure-packages.sh"
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target brix -j"$(nproc)" >/dev/null
  [ $gpu -eq 0 ] || cmake --build "$build" --target BrixGPU -j"$(nproc)" >/dev/null
  export BRIXDIR="$build/install" BRIX_GPU_AVAILABLE=0
  brix="$build/bin/brix"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

timer=()
if [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then timer=(/usr/bin/time -v); fi

# case name | input folder | input file | primaries per pencil beam on one thread (full, quick)
cases=(
  "water-150|$top/bench/cases|water-150.inp|20000|2000"
  "water-70|$top/bench/cases|water-70.inp|40000|4000"
  "water-230|$top/bench/cases|water-230.inp|10000|1000"
  "head-ct|$top/examples/head-ct-field|brix.inp|400|40"
  "carbon-290|$top/bench/cases|carbon-290.inp|2000|200"
  "dij-spots|$top/bench/cases|dij-spots.inp|200|20"
)

# Runs one case; prints "rate setup rss_MB" (rate in primaries/s over all threads). A sixth argument "gpu"
# runs it on the GPU engine on PoCL's CPU device, limited to nthr cores.
run_case() {
  local dir=$1 file=$2 nprim=$3 nthr=$4 tag=$5 engine=${6:-cpu}
  local log="$work/$tag.log" timelog="$work/$tag.time"
  local how=(-nogpu -numThreads "$nthr")
  local envs=(BRIX_GPU_AVAILABLE=0)
  if [ "$engine" = gpu ]; then
    how=(-gpuonly)
    envs=(BRIX_GPU_AVAILABLE=1 BGE_CL_DEVICE_TYPE="${BGE_CL_DEVICE_TYPE:-all}" POCL_MAX_PTHREAD_COUNT="$nthr")
  fi
  if ! (cd "$work" && env "${envs[@]}" "${timer[@]}" -o "$timelog" "$brix" -i "$dir" -f "$file" -o "$work/$tag" \
        -noplugin "${how[@]}" -nprim "$nprim" >"$log" 2>&1); then
    echo "brix failed on $tag; its output:" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  local rate setup rss
  rate=$(awk '/^Tracking rate:/ {print $3}' "$log" | tail -1)
  setup=$(awk '$1 == "initialization" {print $2}' "$log" | tail -1)
  rss=$(awk -F: '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$timelog" 2>/dev/null || true)
  echo "${rate:-nan} ${setup:-nan} ${rss:-n/a}"
}

[ ${#timer[@]} -gt 0 ] || timer=(env)
printf '%-11s %8s %14s %14s %10s %9s %10s' case threads "prim/s 1 thr" "prim/s/thr N" "par. eff." "set-up s" "peak MB N"
[ $gpu -eq 0 ] && printf '\n' || printf ' %14s %14s %9s\n' "CPU prim/s N" "GPU prim/s N" "GPU/CPU"
for c in "${cases[@]}"; do
  IFS='|' read -r name dir file nfull nquick <<<"$c"
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  n1=$nfull
  [ $quick -eq 0 ] || n1=$nquick
  read -r r1 s1 m1 < <(run_case "$dir" "$file" "$n1" 1 "$name-1")
  read -r rn sn mn < <(run_case "$dir" "$file" $((n1 * threads)) "$threads" "$name-$threads")
  awk -v n="$name" -v t="$threads" -v r1="$r1" -v rn="$rn" -v s="$sn" -v m="$mn" 'BEGIN {
    per = rn / t; eff = (r1 > 0) ? 100 * per / r1 : 0
    printf "%-11s %8d %14.0f %14.0f %9.0f%% %9s %10s", n, t, r1, per, eff, s, m }'
  if [ $gpu -eq 0 ]; then
    printf '\n'
  else
    read -r rg sg mg < <(run_case "$dir" "$file" $((n1 * threads)) "$threads" "$name-gpu" gpu)
    awk -v rn="$rn" -v rg="$rg" 'BEGIN { printf " %14.0f %14.0f %9.2f\n", rn, rg, (rn > 0) ? rg / rn : 0 }'
  fi
done
echo "(machine load while measuring: $(cut -d' ' -f1-3 /proc/loadavg))"
