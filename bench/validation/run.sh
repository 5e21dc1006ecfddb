#!/bin/sh
# The physics validation in one command: builds the engine and the validation program, runs every case and
# prints the table of measured against expected values. Extra arguments go to the program (--scale S,
# --threads N, --only NAME, --verbose). A full run at the default scale takes a few minutes on 3 threads.
# The engine's own console messages (the event libraries it loads) go to validation-engine.log in the build
# tree, so that the table stays together; --verbose prints them among its rows instead.
# It builds in the tree of scripts/run-example.sh and scripts/run-tests.sh (build/, or BRIX_BUILD_DIR): a
# tree they configured is built as it stands (its generator, its build type), a missing one is configured
# for Release, so the command works in a fresh clone before or after them.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIX_BUILD_DIR:-$here/build}
"$here/scripts/ensure-packages.sh"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target brix_validation -j"$(nproc)"
case " $* " in
  *" --verbose "*) BRIXDIR="$build/install" exec "$build/bin/brix_validation" "$@" ;;
esac
BRIXDIR="$build/install" exec "$build/bin/brix_validation" --log "$build/validation-engine.log" "$@"
