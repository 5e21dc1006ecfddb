// Multiple Coulomb scattering of a step on the device, as the host samples it: Highland's width (mode 0 and
// every particle that is not a proton), Rossi-Greisen with Fippel's factor (mode 6), or the two-Gaussian and
// single-scattering-tail model tabulated for water (mode 5, protons within the table's range; Highland
// outside it). The Gaussian models also sample the lateral shift with the Fermi-Eyges correlation over the
// step. The 2GR table's core width is rescaled once at load on the host, so mode 5 applies no further factor;
// the Gaussian widths take MCSSIGMACRESCALEFACTOR here, as the host's do.

#define MCS_WATER_X0 36.08f      // [g/cm2] the medium of the 2GR tables
#define MCS_TABLE_TMIN 1.0f      // [MeV] first energy column
#define MCS_TABLE_DT 5.0f        // [MeV] column step
#define MCS_TABLE_TMAX 236.0f    // [MeV] last energy of the table
#define MCS_LOGSTEP_MIN -4.0f    // log10 of the thinnest tabulated step [g/cm2]
#define MCS_LOGSTEP_STEP 0.1f
#define MCS_LOGSTEP_MAX 1.0f
#define MCS_SQRT12 3.4641016f

// p beta [MeV] of a particle of mass m [MeV] at kinetic energy T.
inline float mcs_pbeta(float T, float m) {
  const double beta2 = (double)T * ((double)T + 2.0 * m) / (((double)T + m) * ((double)T + m));
  const float E = (T / m + 1.0f) * m;
  return E * (float)beta2;
}

// Highland's width [rad] over x of a medium of radiation length X0 (same unit); scale = mcsFac0 x the
// rescale factor.
inline float mcsHighland(float T, float m, int q, float scale, float x, float X0) {
  const float r = x / X0;
  const float c = 1.0f + 0.038f * log(r);
  if (c < 0.0f) return 0.0f;
  return c * sqrt(r) * 13.6f * (float)abs(q) / mcs_pbeta(T, m) * scale;
}

// Rossi-Greisen width with Fippel's 1.04 [rad].
inline float mcsRossiGreisenFippel(float T, float m, float scale, float x, float X0) {
  return (float)(sqrt(x / X0) * (12.9f / mcs_pbeta(T, m)) * 1.04) * scale;
}

// Projected deflections and lateral shifts of a Gaussian width sigma over the path dz: shift = theta dz / 2
// plus an independent part of width sigma dz / sqrt(12).
inline void sampleGaussianScatter(StepGPU* s, float sigma, float dz, float* phix, float* phiy, float* dx, float* dy) {
  float a1, a2, b1, b2;
  getTwoGaussRndDevF(s, &a1, &a2);
  getTwoGaussRndDevF(s, &b1, &b2);
  *phix = a1 * sigma;
  *phiy = b1 * sigma;
  *dx = a1 * sigma * dz / 2 + a2 * sigma * dz / MCS_SQRT12;
  *dy = b1 * sigma * dz / 2 + b2 * sigma * dz / MCS_SQRT12;
}

// Parameter k (0 w1, 1 sigma_c, 2 w2, 3 sigma_t, 4 b, 5 m) of the 2GR table at T and log10 step L.
inline float getMCSParameter(__read_only image3d_t mcs, float T, float L, int k) {
  const float iT = (T - MCS_TABLE_TMIN) / MCS_TABLE_DT + 0.5f;
  const float il = (L - MCS_LOGSTEP_MIN) / MCS_LOGSTEP_STEP + 0.5f;
  return linearInXY3d(mcs, iT, il, k);
}

// Polar angle of the 2GR model: the core Gaussian (probability w1), the tail Gaussian (w2) or the single
// scattering tail.
inline float sample2GR(StepGPU* s, __read_only image3d_t mcs, float T, float L) {
  const float p = getUnifRndDevF(s);
  const float u = getUnifRndDevF(s);
  float omega = 1.0f - u;
  if (omega == 0.0f) omega = 1.1920929e-7f;
  const float w1 = getMCSParameter(mcs, T, L, 0);
  const float w2 = getMCSParameter(mcs, T, L, 2);
  if (p <= w1) return sqrt(-2.0f * log(omega)) * getMCSParameter(mcs, T, L, 1);
  if (p <= w1 + w2) return sqrt(-2.0f * log(omega)) * getMCSParameter(mcs, T, L, 3);
  const float b = getMCSParameter(mcs, T, L, 4), mm = getMCSParameter(mcs, T, L, 5);
  return sqrt(b * (pow(omega, -1.0f / (2.0f * mm - 1.0f)) - 1.0f));
}

// Scattering of the step's particle (mass m, charge q, factor mcsFac0) over its path length in a medium of
// density rho and radiation length X0 [g/cm2]: B's direction becomes A's deflected by (phix, phiy) in the
// triad of A's direction. The lateral shift (dx, dy) is returned for the caller; it is applied only in regions
// that ask for lateral steps, which need the geometry step of the caller.
inline void mcscattering(StepGPU* s, __read_only image3d_t mcsTab, int mcsMode, float m, int q, float mcsFac0,
                         float rho, float X0, float* dx, float* dy) {
  *dx = 0.0f;
  *dy = 0.0f;
  if (q == 0 || s->iray == GHOST || s->iray == GEORAY) return;
  const float rhodz = rho * s->pathLength;
  const float T = (float)s->A.T;
  // A particle at rest or a step of no length has nothing to scatter (the widths would be 0 x inf = NaN).
  if (!(rhodz > 0.0f) || !(T > 0.0f)) return;
  const float L = log10(rhodz);
  float phix = 0.0f, phiy = 0.0f;
  int mode = s->iray == PROTON ? mcsMode : 0;
  if (mode == 5 && (!(L >= MCS_LOGSTEP_MIN && L <= MCS_LOGSTEP_MAX) || T < MCS_TABLE_TMIN || T > MCS_TABLE_TMAX))
    mode = 0;
  if (mode == 5) {
    const float phi = sample2GR(s, mcsTab, T, L) * sqrt(MCS_WATER_X0 / X0);
    const float alpha = TWO_PI_F * getUnifRndDevF(s);
    phix = phi * cos(alpha);
    phiy = phi * sin(alpha);
  } else {
    const float scale = mcsFac0 * (float)MCSSIGMACRESCALEFACTOR;
    const float sigma = mode == 6 ? mcsRossiGreisenFippel(T, m, scale, rhodz, X0) : mcsHighland(T, m, q, scale, rhodz, X0);
    sampleGaussianScatter(s, sigma, s->pathLength, &phix, &phiy, dx, dy);
  }
  vec3dRT e1, e2;
  const vec3dRT d = s->A.v;
  triad(d, &e1, &e2);
  s->B.v = combine3(phix, e1, phiy, e2, 1.0f, d);
}
