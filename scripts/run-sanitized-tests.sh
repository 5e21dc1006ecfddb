#!/usr/bin/env bash
# Builds brix with sanitizers in a build tree of its own and runs the test suite under them.
#
#   scripts/run-sanitized-tests.sh [address|thread] [extra ctest arguments...]
#
# address (the default): AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite, in build-asan
# (built by clang when it is there, in the same tree as the fuzz targets: scripts/configure-asan-tree.sh).
# thread: ThreadSanitizer over the tests that run work on several threads, in build-tsan.
# Any report fails the test that caused it. BRIX_JOBS sets the build and test parallelism (default: all
# cores); BRIX_TEST_DIRS (e.g. "core;input") builds and runs only those test folders (default: all).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
[ $# -gt 0 ] && shift
"$top/scripts/ensure-packages.sh"
jobs=${BRIX_JOBS:-$(nproc)}

case "$kind" in
  address)
    tree="$top/build-asan"
    # Leaks count as faults; a report ends the test program with a non-zero status.
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    # The OpenCL runtime's own leaks (see the file) are not ours to mend.
    export LSAN_OPTIONS="suppressions=$top/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    select=()
    ;;
  thread)
    tree="$top/build-tsan"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
    # The tests whose code runs on several threads: the tracking threads of whole runs, primary-list
    # sampling, the optimiser, resampling workers, stopping-power consolidation, the Vavilov refinement,
    # the mutex pools, parallel geometry checks, stops from worker threads and the progress bar.
    select=(-R "$(tr -d ' \n' < "$top/scripts/threaded-tests.txt")")
    ;;
  *)
    echo "usage: $0 [address|thread] [ctest arguments...]" >&2
    exit 2
    ;;
esac

if [ "$kind" = address ]; then
  "$top/scripts/configure-asan-tree.sh" -DBRIX_TEST_DIRS="${BRIX_TEST_DIRS:-}" > /dev/null
else
  cmake -S "$top" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBRIX_SANITIZE="$kind" -DBRIX_TEST_DIRS="${BRIX_TEST_DIRS:-}"
fi
cmake --build "$tree" -j"$jobs"
cd "$tree"
export BGE_CL_DEVICE_TYPE=all
ctest --output-on-failure -j"$jobs" "${select[@]}" "$@"
