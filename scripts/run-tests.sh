#!/usr/bin/env bash
# Builds brix and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
jobs=$(nproc)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build" -j"$jobs"
cd "$top/build"
# Tests run the OpenCL device program on the CPU device as well.
export BGE_CL_DEVICE_TYPE=all
ctest --output-on-failure -j"$jobs"
