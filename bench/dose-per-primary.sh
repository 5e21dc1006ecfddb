#!/usr/bin/env bash
# The dose per primary particle that the README's "Results and their units" states, measured again: two
# 150 MeV proton beams in water, each run with the seeds 1 to N (20 by default), the thread count the
# program picks. Prints, per figure, the least and largest value over the seeds and their mean.
#
#   bench/dose-per-primary.sh [N]
#
# - examples/water-pencil-beam as scripts/run-example.sh runs it (10000 primaries, voxels of 4 x 4 x 1 mm):
#   the largest voxel of the dose map and its depth;
# - one beam spread evenly over 10 x 10 cm (a square spot, 100000 primaries) in a water box of
#   20 x 20 x 25 cm with voxels of 1 x 1 x 0.1 cm: the mean of the central 4 x 4 voxels in the first slice
#   (the entrance) and in the slice where that mean is largest (the peak), with the peak's depth.
#
# Uses the build of scripts/run-example.sh (build/bin/brix and build/install); runs go to
# build/dose-per-primary/. Nothing here is asserted by a test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seeds=${1:-20}
build=${BRIX_BUILD_DIR:-$top/build}
work=$build/dose-per-primary
[ -x "$build/bin/brix" ] || { echo "no $build/bin/brix: run scripts/run-example.sh first" >&2; exit 1; }
mkdir -p "$work/square-field"
cat > "$work/square-field/brix.inp" <<'EOF'
nprim = 100000
region: Phantom ; L = [20,20,25] ; pivot = [0.5,0.5,0] ; voxels = [20,20,250] ; material = water ; score = [dose]
pb: 1 0 ; particle = proton ; T = 150 ; Xsec = square ; FWHM = 10
EOF
export BRIXDIR=$build/install BRIX_GPU_AVAILABLE=0
for s in $(seq 1 "$seeds"); do
  "$build/bin/brix" -i "$top/examples/water-pencil-beam" -f brix.inp -o "$work/pencil-$s" -noplugin -rseed "$s" \
    > "$work/pencil-$s.log" 2>&1 || { echo "run failed: $work/pencil-$s.log" >&2; exit 1; }
  "$build/bin/brix" -i "$work/square-field" -f brix.inp -o "$work/square-$s" -noplugin -rseed "$s" \
    > "$work/square-$s.log" 2>&1 || { echo "run failed: $work/square-$s.log" >&2; exit 1; }
done
python3 - "$work" "$seeds" <<'EOF'
import array, os, sys

def dose(path):
    raw = open(path, 'rb').read()
    head, pos = {}, 0
    while 'ElementDataFile' not in head:
        end = raw.index(b'\n', pos)
        key, value = raw[pos:end].decode().split('=', 1)
        head[key.strip()] = value.strip()
        pos = end + 1
    data = raw[pos:] if head['ElementDataFile'] == 'LOCAL' else \
        open(os.path.join(os.path.dirname(path), head['ElementDataFile']), 'rb').read()
    values = array.array('f')
    values.frombytes(data)
    return [int(n) for n in head['DimSize'].split()], values

work, seeds = sys.argv[1], int(sys.argv[2])
peak, peakDepth, entrance, field, fieldDepth = [], [], [], [], []
for s in range(1, seeds + 1):
    (nx, ny, nz), d = dose(f'{work}/pencil-{s}/score/Phantom.Dose.mhd')
    top = max(range(len(d)), key=d.__getitem__)
    peak.append(d[top])
    peakDepth.append(top // (nx * ny))
    (nx, ny, nz), d = dose(f'{work}/square-{s}/score/Phantom.Dose.mhd')
    central = [sum(d[k * nx * ny + j * nx + i] for j in range(8, 12) for i in range(8, 12)) / 16 for k in range(nz)]
    k = max(range(nz), key=central.__getitem__)
    entrance.append(central[0])
    field.append(central[k])
    fieldDepth.append(k)

def row(name, v, depths=None):
    where = f', at {min(depths) / 10:.1f}-{max(depths) / 10 + 0.1:.1f} cm' if depths else ''
    print(f'{name:44s} {min(v):.3e} - {max(v):.3e} Gy, mean {sum(v) / len(v):.3e}{where}')

print(f'dose per primary, 150 MeV protons in water, seeds 1-{seeds}:')
row('pencil beam, largest voxel (4 x 4 x 1 mm)', peak, peakDepth)
row('10 x 10 cm field, central 4 x 4 cm, entrance', entrance)
row('10 x 10 cm field, central 4 x 4 cm, peak', field, fieldDepth)
EOF
