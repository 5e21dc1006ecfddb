// Step scoring helpers of the device program: atomic scorer additions, spectrum bins and the
// ionization-detail contribution of a proton step (as the host's ionization-detail package scores it).

// Adds value at element e, component c of a scorer whose values start at base and whose elements are
// stride values apart.
inline void scorer_add_FP64(volatile __global double* base, ulong stride, ulong e, int c, double value) {
  AtomicAddDouble(base + e * stride + (ulong)c, value);
}

// Bin of a spectrum value: linear scale (value - start) x linear factor, logarithmic scale
// ln(value / start) x logarithmic factor, truncated; -1 (no score) when negative or at least nbins.
inline int getSpectrumScoringBin(int logScale, float start, int nbins, float linFactor, float logFactor, float value) {
  float b;
  if (logScale) {
    if (!(value > 0.0f) || !(start > 0.0f)) return -1;
    b = log(value / start) * logFactor;
  } else {
    b = (value - start) * linFactor;
  }
  if (!(b >= 0.0f) || b >= (float)nbins) return -1;
  return (int)b;
}

// Row of an ionization-detail table at energy E: trunc(fLog2Idx ln(E / Emin)); the image clamps it to the
// table.
inline float IDLUT_lookup(__read_only image2d_t lut, float Emin, float fLog2Idx, float E, int column) {
  const float row = floor(fLog2Idx * log(E / Emin));
  return read_imagef(lut, tableSampler, (float2)((float)column + 0.5f, row + 0.5f)).x;
}

// Number of sub-steps of an ionization-detail step losing loss out of H: one per percent of relative
// energy loss, halves rounded up, plus one.
inline int ionizationDetailSubSteps(float loss, float H) {
  return (int)(100.0 * (double)loss / (double)H + 1 + 0.5);
}

// Ionization-detail scoring of a proton step from EA to EB over trackLength [cm] with weight w, into
// components 0 .. Ncol - 1 at out (component 0 the track length within the table's energy range, component
// c the track-length-weighted quantity of column c). Mode 1: quantities at the upper energy of the part of
// the step inside the table; other modes: averaged over sub-steps.
inline void scoreIonizationDetail(float EA, float EB, float trackLength, float w, __constant BrixEnv_s* env,
                                  __read_only image2d_t lut, volatile __global double* out) {
  const float Emin = env->ID_Emin, Emax = env->ID_Emax, fl = env->ID_fLog2Idx;
  const int ncol = env->ID_Ncol;
  if (EB >= Emax || EA <= Emin || !(trackLength > 0.0f)) return;
  const float H = min(EA, Emax);
  const float I = max(EB, Emin);
  const float loss = H - I;
  const float TL = H > I ? trackLength * (H - I) / (EA - EB) : trackLength;
  if (env->ID_mode == 1) {
    AtomicAddDouble(out, (double)(TL * w));
    for (int c = 1; c < ncol; ++c) AtomicAddDouble(out + c, (double)(IDLUT_lookup(lut, Emin, fl, H, c) * TL * w));
    return;
  }
  const int n = ionizationDetailSubSteps(loss, H);
  const float dE = loss / (float)n;
  const float dTL = TL / (float)n;
  AtomicAddDouble(out, (double)(TL * w));
  for (int c = 1; c < ncol; ++c) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
      const float Ek = (float)((double)H - (k + 0.5) * (double)dE);
      sum += IDLUT_lookup(lut, Emin, fl, Ek, c) * dTL;
    }
    AtomicAddDouble(out + c, (double)(sum * w));
  }
}
