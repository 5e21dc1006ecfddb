/*
 * Interpolates every field of the proton water-slab table linearly, by energy (the row index is
 * the energy) or by range (bisecting column 2); a non-positive or NaN input gives the first row,
 * and one past the table's end gives the last.
 */
#include "beam/water_slab.h"

#include <algorithm>

namespace brix {

namespace {

WaterSlabIntegrals row(int i) {
  const double* r = waterSlabProton[i];
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
}

WaterSlabIntegrals mix(const WaterSlabIntegrals& a, const WaterSlabIntegrals& b, double f) {
  auto m = [f](double x, double y) { return x + f * (y - x); };
  return {m(a.E, b.E), m(a.S, b.S), m(a.R, b.R), m(a.Sig, b.Sig), m(a.J0, b.J0), m(a.J1, b.J1), m(a.J2, b.J2),
          m(a.Nnuc, b.Nnuc)};
}

}  // namespace

WaterSlabIntegrals waterSlabAt(double E) {
  if (!(E > 0)) return row(0);
  if (E >= kWaterSlabRows - 1) return row(kWaterSlabRows - 1);
  // E = 12.3 mixes rows 12 and 13 with f = 0.3.
  const int i = static_cast<int>(E);
  return mix(row(i), row(i + 1), E - i);
}

WaterSlabIntegrals waterSlabAtRange(double R) {
  if (!(R > 0)) return row(0);
  if (R >= waterSlabProton[kWaterSlabRows - 1][2]) return row(kWaterSlabRows - 1);
  // The bisection assumes column 2 rises with the row.
  int lo = 0, hi = kWaterSlabRows - 1;  // R(lo) <= R < R(hi)
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (waterSlabProton[mid][2] <= R ? lo : hi) = mid;
  }
  const double f = (R - waterSlabProton[lo][2]) / (waterSlabProton[hi][2] - waterSlabProton[lo][2]);
  return mix(row(lo), row(hi), f);
}

}  // namespace brix
