// Closed-form multiple-scattering widths, written once for the host and the device program (C subset:
// no namespaces, no references, float arithmetic unless stated).
//
// Highland (Nucl. Instrum. Meth. 129 (1975) 497, with the correction of NIM 161 (1979) 171; Lynch and Dahl,
// NIM B 58 (1991) 6): projected-angle width
//   theta0 = 13.6 MeV |z| / (p beta) sqrt(x/X0) (1 + 0.038 ln(x/X0)),
// good to 11 % for 1e-3 < x/X0 < 100; 0 where the logarithmic correction turns negative (x/X0 < 3.8e-12).
// Rossi-Greisen with Fippel's correction (Fippel and Soukup, Med. Phys. 31 (2004) 2263):
//   theta0 = 1.04 * 12.9 MeV / (p beta) sqrt(x/X0).
// p beta = E beta^2 with E the total energy [MeV]; x and X0 in the same unit.
#ifndef BRIX_PHYSICS_MCS_FORMULAS_H
#define BRIX_PHYSICS_MCS_FORMULAS_H

#include <math.h>

/* p beta [MeV] of a particle of kinetic energy T and mass m [MeV]; beta^2 in double precision. */
static inline float brix_pbeta(float T, float m) {
  double beta2 = (double)T * ((double)T + 2.0 * m) / (((double)T + m) * ((double)T + m));
  float E = (T / m + 1.0f) * m;
  return E * (float)beta2;
}

/* Highland width [rad]; scale = mcsFac0 * mcsSigmaCRescaleFactor. */
static inline float brix_highland(float T, float m, int q, float scale, float x, float X0) {
  float r = x / X0;
  float c = 1.0f + 0.038f * logf(r);
  if (c < 0.0f) return 0.0f;
  return c * sqrtf(r) * 13.6f * (float)(q < 0 ? -q : q) / brix_pbeta(T, m) * scale;
}

/* Rossi-Greisen width with Fippel's 1.04 [rad]; scale as above. */
static inline float brix_rossi_greisen_fippel(float T, float m, float scale, float x, float X0) {
  return (float)(sqrtf(x / X0) * (12.9f / brix_pbeta(T, m)) * 1.04) * scale;
}

#endif
