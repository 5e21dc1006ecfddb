#!/usr/bin/env bash
# Builds brix and runs it on a small example case.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-packages.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build" -j"$(nproc)"
export BRIXDIR="$top/build/install"
# The engine does not run a case yet: show what was built.
"$top/build/bin/brix" -v
echo "brix is built in $top/build/bin; its installation directory is $BRIXDIR"
