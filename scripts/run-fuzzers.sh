#!/usr/bin/env bash
# Builds the fuzz targets of the readers (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-asan, the tree the sanitized suite uses too, and runs each for a
# given time on its seed corpus.
#
#   scripts/run-fuzzers.sh [seconds per target] [target names...]
#
# Seconds default to 10; no names: every target (fuzz/targets/<name>_fuzz.cpp). Each target first replays
# the inputs of fuzz/regressions/<name>/ (inputs that once found a fault), then fuzzes from the committed
# seeds in fuzz/corpus/<name>/; what it learns is kept in build-asan/fuzzing/corpus/<name>/ for the next
# run, and a failing input is written to build-asan/fuzzing/artifacts/<name>/. A crash, hang, leak or
# sanitizer report fails the script. Without clang and libFuzzer it says so and does nothing.
#
# BRIX_FUZZ_JOBS: targets run at once (default 1); BRIX_FUZZ_RUNS: stop a target after this many
# executions even before its time is up; BRIX_JOBS: build parallelism (default all cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
[ $# -gt 0 ] && shift
jobs=${BRIX_JOBS:-$(nproc)}
fuzzJobs=${BRIX_FUZZ_JOBS:-1}
tree="$top/build-asan"
work="$tree/fuzzing"

ready=$("$top/scripts/configure-asan-tree.sh")
if [ "$ready" != fuzz-ready ]; then
  echo "run-fuzzers: clang with libFuzzer is not available (Debian: apt-get install clang libclang-rt-dev);" \
       "fuzzing skipped"
  exit 0
fi
cmake --build "$tree" -j"$jobs" --target brix_fuzzers

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$top"/fuzz/targets/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi

# Freed memory stays with the sanitizer's allocator instead of going back to the system: giving it back
# (madvise, and the TLB flushes that follow) took a tenth of the block parser's time: its target runs
# 1.4 times faster without it on a busy machine. Detection is the same; the resident set grows by a few
# hundred MB.
export ASAN_OPTIONS="detect_leaks=1:allocator_release_to_os_interval_ms=-1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Runs one target; prints one summary line and returns non-zero on a fault.
run_one() {
  local name=$1 bin="$tree/bin/fuzz_$1"
  local seeds="$top/fuzz/corpus/$name" learnt="$work/corpus/$name" art="$work/artifacts/$name"
  local log="$work/logs/$name.log"
  mkdir -p "$learnt" "$art" "$work/logs"
  [ -x "$bin" ] || { echo "$name: no fuzz target $bin" >&2; return 1; }
  [ -d "$seeds" ] || { echo "$name: no seed corpus $seeds" >&2; return 1; }
  # Readers report refusals on the error stream: the fuzzer's own output is kept, theirs is dropped.
  # Wall-clock timeout: generous, since the fuzzers run at the lowest priority on a shared machine.
  # No allocator purges: by default libFuzzer empties the sanitizer's caches and quarantine every second
  # once the resident set passes half the rss limit, so a long run whose heap reaches 1 GB gives back and
  # faults in all of it every second (one such run fell from ~900 to ~35 inputs/s, two thirds of its time
  # in the kernel). The rss limit still stops a run that grows past it.
  local common=(-timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=1024 -purge_allocator_interval=-1
                -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$art/")
  if [ -d "$top/fuzz/regressions/$name" ] && [ -n "$(ls -A "$top/fuzz/regressions/$name")" ]; then
    if ! "$bin" "${common[@]}" "$top/fuzz/regressions/$name"/* > "$log.regressions" 2>&1; then
      echo "$name: FAILED on a regression input (see $log.regressions)"
      return 1
    fi
  fi
  local limit=()
  [ -n "${BRIX_FUZZ_RUNS:-}" ] && limit=(-runs="$BRIX_FUZZ_RUNS")
  local ok=1 execs
  nice -n 19 "$bin" "${common[@]}" "${limit[@]}" -max_total_time="$seconds" "$learnt" "$seeds" > "$log" 2>&1 || ok=0
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Every run's executions are kept, so that runs of one target can be added up.
  echo "$name ${execs:-0} $([ $ok = 1 ] && echo clean || echo FAULT) $(date -u +%FT%TZ)" >> "$work/logs/executions.txt"
  if [ $ok = 0 ]; then
    echo "$name: FAILED (see $log; input in $art)"
    return 1
  fi
  echo "$name: ${execs:-?} executions (at most ${seconds} s), no fault"
}

# At most BRIX_FUZZ_JOBS targets at once; a failing target leaves a marker file.
mkdir -p "$work/logs"
for name in "${targets[@]}"; do
  rm -f "$work/logs/$name.failed"
  while [ "$(jobs -rp | wc -l)" -ge "$fuzzJobs" ]; do wait -n || true; done
  (run_one "$name" || touch "$work/logs/$name.failed") &
done
wait
status=0
for name in "${targets[@]}"; do
  [ -e "$work/logs/$name.failed" ] && status=1
done
exit $status
