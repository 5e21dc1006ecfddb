#!/bin/sh
# The physics validation in one command: builds the engine and the validation program, runs every case and
# prints the table of measured against expected values. Extra arguments go to the program (--scale S,
# --threads N, --only NAME). A full run at the default scale takes a few minutes on 3 threads.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIX_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" brix_validation
BRIXDIR="$build/install" exec "$build/bin/brix_validation" "$@"
