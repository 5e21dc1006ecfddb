// Table lookups and the continuous energy loss of a step (device side of the host's step). Stopping powers
// are mass stopping powers [MeV cm2/g]: the loss is integrated over density x path length [g/cm2], as on the
// host.

// The two texels of a stopping-power row that the last lookup interpolated between (i = -2: none yet). The
// energies of one step (its start and the Runge-Kutta points along its loss) mostly lie in one bin, so the
// step's lookups share the fetch.
typedef struct {
  int i;
  float t0, t1;
} SpTexels;
#define SP_TEXELS_NONE ((SpTexels){-2, 0.0f, 0.0f})

// Energy coordinate of T in a stopping-power row: ln(T / spTmin) x spLog2Idx + 0.5; below the first point
// the first point's.
inline float spCoordinate(float T, __global const MatPartProperties* prop) {
  return T > prop->spTmin ? log(T / prop->spTmin) * prop->spLog2Idx + 0.5f : 0.5f;
}

// Energy coordinate of T2 from the coordinate eT of a nearby T (the points of one step's energy loss):
// ln(T2 / T) by the series of ln(1 + x), x = T2 / T - 1, while |x| < 1/8 (the first term left out, x^8 / 8,
// is below 1e-8: float rounding), else from T2 itself.
inline float spCoordinateNear(float T, float eT, float T2, __global const MatPartProperties* prop) {
  const float x = (T2 - T) / T;
  if (!(fabs(x) < 0.125f) || !(T > prop->spTmin) || !(T2 > prop->spTmin)) return spCoordinate(T2, prop);
  const float ln1px =
      x * (1.0f + x * (-0.5f + x * (1.0f / 3.0f + x * (-0.25f + x * (0.2f + x * (-1.0f / 6.0f + x / 7.0f))))));
  return eT + ln1px * prop->spLog2Idx;
}

// Mass stopping power of particle `part` in material imat at energy coordinate e of its row (read at e,
// imat + 0.5, part + 0.5); 0 when the row has no table. c keeps the texels of the last lookup of the same
// row.
inline float stoppowAt(__read_only image3d_t sp, float e, int imat, int part, __global const MatPartProperties* prop,
                       SpTexels* c) {
  if (prop->spIdx < 0) return 0.0f;
  float a;
  const int i = linearTexel(e, get_image_width(sp), &a);
  if (i != c->i) {
    c->i = i;
    c->t0 = read_imagef(sp, tableSampler, (int4)(i, imat, part, 0)).x;
    c->t1 = read_imagef(sp, tableSampler, (int4)(i + 1, imat, part, 0)).x;
  }
  return lerpTexels(c->t0, c->t1, a);
}
// The same at T.
inline float stoppowNear(__read_only image3d_t sp, float T, int imat, int part, __global const MatPartProperties* prop,
                         SpTexels* c) {
  return stoppowAt(sp, spCoordinate(T, prop), imat, part, prop, c);
}
inline float stoppow_lookup(__read_only image3d_t sp, float T, int imat, int part, __global const MatPartProperties* prop) {
  SpTexels c = SP_TEXELS_NONE;
  return stoppowNear(sp, T, imat, part, prop, &c);
}

// Residual tables below the tracking cut-off: 100 logarithmic points over fractions 0.001 to 1 of the cut-off
// energy (14.331718 = 99 / ln 1000 points per e-fold), one row per material; below 0.001 a straight line
// from the first value to zero at f = 0, above 1 the last value. The grid interval is found in ln f and the
// value is the straight line in f between its two points, as the host interpolates its tables: a line in
// ln f bends away from it, and a track below the cut-off goes back and forth between the range and the
// energy table at every step, so the difference adds up over its last tens of steps (a 20 MeV proton in
// 1 um layers went 2 um further than on the host).
inline float residualLookup(__read_only image2d_t table, float f, int imat) {
  if (f < 0.001f) return read_imagef(table, tableSampler, (int2)(0, imat)).x * f / 0.001f;
  if (!(f < 1.0f)) return read_imagef(table, tableSampler, (int2)(99, imat)).x;
  const int i = min((int)(log(f / 0.001f) * 14.331718f), 98);
  const float x0 = 0.001f * exp((float)i * 0.069775306f), x1 = x0 * 1.0722672f;  // e^(ln 1000 / 99)
  const float t0 = read_imagef(table, tableSampler, (int2)(i, imat)).x;
  const float t1 = read_imagef(table, tableSampler, (int2)(i + 1, imat)).x;
  return t0 + (t1 - t0) * (f - x0) / (x1 - x0);
}
inline float ResidualProtonRange_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }
inline float ResidualProtonEvsRange_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }
inline float ResidualProtonLET_lookup(__read_only image2d_t t, float f, int imat) { return residualLookup(t, f, imat); }

// Longest path [cm] over which the energy may drop by the fraction STOPPOWDTMAX at T, where the linear
// stopping power is S [MeV/cm].
inline float stepLimitFromS(float T, float S) { return S > 0.0f ? T * STOPPOWDTMAX / S : 1e32f; }
inline float stepLimitDEdx(__read_only image3d_t sp, float T, float rho, int imat, int part,
                           __global const MatPartProperties* prop) {
  return stepLimitFromS(T, stoppow_lookup(sp, T, imat, part, prop) * rho);
}

// Mean energy loss [MeV] over ds = density x path length [g/cm2] from T (energy coordinate eT) where the
// mass stopping power is k1: fourth-order Runge-Kutta on the mass stopping power (three more table reads,
// sharing c's texels, their coordinates from eT).
inline float rungeKuttaLoss(__read_only image3d_t sp, float T, float eT, float k1, float ds, int imat, int part,
                            __global const MatPartProperties* prop, SpTexels* c) {
  const float k2 = stoppowAt(sp, spCoordinateNear(T, eT, T - 0.5f * k1 * ds, prop), imat, part, prop, c);
  const float k3 = stoppowAt(sp, spCoordinateNear(T, eT, T - 0.5f * k2 * ds, prop), imat, part, prop, c);
  const float k4 = stoppowAt(sp, spCoordinateNear(T, eT, T - k3 * ds, prop), imat, part, prop, c);
  return (k1 + 2.0f * k2 + 2.0f * k3 + k4) * ds / 6.0f;
}
inline float meanEnergyLoss(__read_only image3d_t sp, float T, float ds, int imat, int part,
                            __global const MatPartProperties* prop) {
  SpTexels c = SP_TEXELS_NONE;
  const float e = spCoordinate(T, prop);
  return rungeKuttaLoss(sp, T, e, stoppowAt(sp, e, imat, part, prop, &c), ds, imat, part, prop, &c);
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

