#!/usr/bin/env bash
# Configures build-asan, the one AddressSanitizer+UndefinedBehaviorSanitizer tree that serves both the
# sanitized suite (scripts/run-sanitized-tests.sh address) and the fuzz targets (scripts/run-fuzzers.sh),
# so that the engine is compiled once for both.
#
#   scripts/configure-asan-tree.sh [extra cmake arguments...]
#
# With clang and its libFuzzer the tree is built by clang with the fuzz targets (-DBRIX_FUZZ=ON); without
# them by the default compiler, sanitizers only (exit status 0 either way; `fuzz-ready` or `no-fuzz` is
# printed last). A tree configured earlier by the other compiler is reconfigured from scratch.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="$top/build-asan"

# libFuzzer ships with clang's runtime libraries; check that a target links.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
if command -v clang++ > /dev/null && clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2> /dev/null; then
  fuzz=1
  args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRIX_FUZZ=ON -DBRIX_SANITIZE=address)
  want=clang
else
  fuzz=0
  args=(-DBRIX_FUZZ=OFF -DBRIX_SANITIZE=address)
  want=GNU
fi

# The compiler of a tree cannot change in place.
if [ -f "$tree/CMakeCache.txt" ]; then
  if grep -q '^CMAKE_CXX_COMPILER:.*clang' "$tree/CMakeCache.txt"; then have=clang; else have=GNU; fi
  [ "$have" = "$want" ] || rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
fi

cmake -S "$top" -B "$tree" -DCMAKE_BUILD_TYPE=Release "${args[@]}" "$@" > "$probe/configure.log" 2>&1 \
  || { cat "$probe/configure.log" >&2; exit 1; }
[ $fuzz = 1 ] && echo fuzz-ready || echo no-fuzz
