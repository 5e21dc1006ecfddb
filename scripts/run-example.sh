#!/usr/bin/env bash
# Builds brix and runs it on an example case: by default the 150 MeV proton pencil beam in water
# (examples/water-pencil-beam); another folder of examples/ can be named as the first argument.
# The results go to out/<example> under the repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
example=${1:-water-pencil-beam}
case_dir="$top/examples/$example"
[ -f "$case_dir/brix.inp" ] || { echo "no example '$example' (folders of $top/examples)" >&2; exit 1; }
"$top/scripts/ensure-packages.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release
# The program and its installation alone; scripts/run-tests.sh builds the tests.
cmake --build "$top/build" --target brix_installation -j"$(nproc)"
export BRIXDIR="$top/build/install"
# A run on the CPU engine: no GPU set-up is wanted for the example.
export BRIX_GPU_AVAILABLE=0
out="$top/out/$example"
"$top/build/bin/brix" -i "$case_dir" -f brix.inp -o "$out" -noplugin
echo
echo "Done: the dose map is $out/score/Phantom.Dose.mhd (MetaImage; Gy for the beam's particle number N, 1 unless the input sets it)"
echo "      all maps of the run are in $out/score, the run's log in $out/log"
echo "      (the unit of every map: README, \"Results and their units\")"
