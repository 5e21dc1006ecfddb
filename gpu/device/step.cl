// Table lookups and the continuous energy loss of a step (device side of the host's step). Stopping powers
// are mass stopping powers [MeV cm2/g]: the loss is integrated over density x path length [g/cm2], as on the
// host.

// Mass stopping power of particle `part` in material imat at T: the table of the row read at
// ln(T / spTmin) x spLog2Idx + 0.5 (energy), imat + 0.5, part + 0.5; below the first point the first value;
// 0 when the row has no table.
inline float stoppow_lookup(__read_only image3d_t sp, float T, int imat, int part, __global const MatPartProperties* prop) {
  if (prop->spIdx < 0) return 0.0f;
  const float e = T > prop->spTmin ? log(T / prop->spTmin) * prop->spLog2Idx + 0.5f : 0.5f;
  return linearAlongX3d(sp, e, imat, part);
}

// Residual tables below the tracking cut-off: 100 logarithmic points over fractions 0.001 to 1 of the cut-off
// energy (14.331718 = 99 / ln 1000 points per e-fold), one row per material; below 0.001 a straight line
// from the first value to zero at f = 0.
inline float residualLookup(__read_only image2d_t table, float f, int imat) {
  if (f < 0.001f) return linearAlongX2d(table, 0.5f, imat) * f / 0.001f;
  return linearAlongX2d(table, log(f / 0.001f) * 14.331718f + 0.5f, imat);
}
inline float ResidualProtonRange_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }
inline float ResidualProtonEvsRange_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }
inline float ResidualProtonLET_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }

// Longest path [cm] over which the energy may drop by the fraction STOPPOWDTMAX at density rho.
inline float stepLimitDEdx(__read_only image3d_t sp, float T, float rho, int imat, int part,
                           __global const MatPartProperties* prop) {
  const float S = stoppow_lookup(sp, T, imat, part, prop) * rho;
  return S > 0.0f ? T * STOPPOWDTMAX / S : 1e32f;
}

// Mean energy loss [MeV] over ds = density x path length [g/cm2] from T: fourth-order Runge-Kutta on the
// mass stopping power (four table reads per step).
inline float meanEnergyLoss(__read_only image3d_t sp, float T, float ds, int imat, int part,
                            __global const MatPartProperties* prop) {
  const float k1 = stoppow_lookup(sp, T, imat, part, prop);
  const float k2 = stoppow_lookup(sp, T - 0.5f * k1 * ds, imat, part, prop);
  const float k3 = stoppow_lookup(sp, T - 0.5f * k2 * ds, imat, part, prop);
  const float k4 = stoppow_lookup(sp, T - k3 * ds, imat, part, prop);
  return (k1 + 2.0f * k2 + 2.0f * k3 + k4) * ds / 6.0f;
}

// The tables the step reads, passed on as the kernel receives them (images cannot be gathered in a record).
#define STEP_TABLE_PARAMS                                                                                     \
  __read_only image3d_t sp, __read_only image3d_t spRestricted, __read_only image2d_t materials,               \
      __read_only image2d_t mac, __read_only image3d_t nuc, __read_only image3d_t mcs,                         \
      __read_only image3d_t vavilov, __read_only image2d_t residualLET, __read_only image2d_t residualRange,    \
      __read_only image2d_t residualEvsRange, __read_only image2d_t IDLUT
#define STEP_TABLE_ARGS \
  sp, spRestricted, materials, mac, nuc, mcs, vavilov, residualLET, residualRange, residualEvsRange, IDLUT

inline __global const pdata* particleOf(__constant BrixEnv_s* env, int iray) {
  return (__global const pdata*)env->PData + iray;
}

inline __global const MatPartProperties* matPartOf(__constant BrixEnv_s* env, int imat, int iray) {
  return (__global const MatPartProperties*)env->matPartMatrix + (size_t)imat * (size_t)env->Npart + (size_t)iray;
}

