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

// Delta electrons of an ionization-detail step with DELTARAYONTHEFLY, as the host samples them from the
// step's stream (same draws in the same order, so the particle's stream stays in step with the host's): the
// part (1 - spRatio) of the loss inside the table's range goes to electrons between the production threshold
// Tmin and the largest transfer Tmax at the clipped upper energy H. Energies follow the close-collision
// spectrum (1/T^2)(1 - beta^2 T / Tmax + T^2 / (2 E^2)), drawn from 1/T^2 and accepted by the bracket; a draw
// larger than what is left ends the split, and a rest of at least Tmin is one more electron. Each electron
// adds the delta table's track length (last column) to component 0 and its quantities to components 1 ..
// Ncol - 1, times w. spRatio is the restricted over the unrestricted stopping power at the step's mean energy.
inline void scoreDeltaElectrons(StepGPU* s, float EA, float EB, float spRatio, float w, __constant BrixEnv_s* env,
                                __read_only image2d_t lutDelta, volatile __global double* out) {
  if (EB >= env->ID_Emax || EA <= env->ID_Emin) return;
  const float H = min(EA, env->ID_Emax);
  const float loss = H - max(EB, env->ID_Emin);
  const float Ed = (1.0f - spRatio) * loss;
  const double M = (double)particleOf(env, PROTON)->m;
  const double me = (double)particleOf(env, ELECTRON)->m;
  const double gamma = (double)H / M + 1.0;
  const double betaD = sqrt((double)H * ((double)H + 2.0 * M)) / ((double)H + M);
  const double TmaxD =
      2.0 * me * betaD * betaD * gamma * gamma / (1.0 + 2.0 * gamma * me / M + (me / M) * (me / M));
  const float Tmin = env->DeltarayProductionThreshold;
  if (!(TmaxD > (double)Tmin)) return;
  const float Tmax = (float)TmaxD;
  if (!(Tmin > 0.0f) || !(Tmax > Tmin)) return;
  const float Mf = particleOf(env, PROTON)->m;
  const float beta = sqrt(H * (H + 2.0f * Mf)) / (H + Mf);
  const float beta2 = beta * beta;
  const float E2 = (H + Mf) * (H + Mf);
  const float Emin = env->ID_Emin_delta, fl = env->ID_fLog2Idx_delta;
  const int ncol = env->ID_Ncol, tlColumn = env->ID_Ncol_delta - 1;
  float R = Ed;
  for (;;) {
    double te;
    for (;;) {
      const float u1 = getUnifRndDevF(s);
      const float u2 = getUnifRndDevF(s);
      te = (double)Tmin * (double)Tmax / ((double)u1 * (double)Tmin + (1.0 - (double)u1) * (double)Tmax);
      const double g = 1.0 - (double)beta2 * te / (double)Tmax + te * te / (2.0 * (double)E2);
      if (g > (double)u2) break;
    }
    if (!((double)R > te)) break;
    const float Te = (float)te;
    R -= Te;
    AtomicAddDouble(out, (double)(IDLUT_lookup(lutDelta, Emin, fl, Te, tlColumn) * w));
    for (int c = 1; c < ncol; ++c) AtomicAddDouble(out + c, (double)(IDLUT_lookup(lutDelta, Emin, fl, Te, c) * w));
  }
  if (R >= Tmin) {
    AtomicAddDouble(out, (double)(IDLUT_lookup(lutDelta, Emin, fl, R, tlColumn) * w));
    for (int c = 1; c < ncol; ++c) AtomicAddDouble(out + c, (double)(IDLUT_lookup(lutDelta, Emin, fl, R, c) * w));
  }
}

// Activation cross section [mb] of row `row` of the table (one column per MeV from 0 MeV) at T: linear
// between the columns, the last column at and above the table's end, the first below 0 (as the host reads it).
inline float getActivationCS(__read_only image2d_t cs, int row, float T) {
  const int n = get_image_width(cs);
  const float Emax = (float)(n - 1);
  const float u = (float)(n - 1) * min(Emax, T) / Emax;
  int i0 = u > 0.0f ? (int)u : 0;
  float f = u > 0.0f ? u - (float)i0 : 0.0f;
  if (i0 >= n - 1) {
    i0 = n - 2;
    f = 1.0f;
  }
  const float c0 = read_imagef(cs, tableSampler, (int2)(i0, row)).x;
  const float c1 = read_imagef(cs, tableSampler, (int2)(i0 + 1, row)).x;
  return f == 1.0f ? c1 : c0 + f * (c1 - c0);
}

// Activation value of component c of material imat for a proton path L [cm] at energy T [MeV]: the sum over
// the component's production pathways of sigma(T) [mb] x the number fraction of the pathway's target element
// x L. The material's row of the parameter table holds per component a cell of `stride` values [number of
// pathways, 0, table row 1, fraction 1, table row 2, fraction 2, ...].
inline float getActivationValue(__read_only image2d_t params, __read_only image2d_t cs, int stride, int imat, int c,
                                 float L, float T) {
  const int cell = c * stride;
  const int npaths = (int)read_imagef(params, tableSampler, (int2)(cell, imat)).x;
  float sum = 0.0f;
  for (int p = 0; p < npaths; ++p) {
    const int row = (int)read_imagef(params, tableSampler, (int2)(cell + 2 * (p + 1), imat)).x;
    const float x = read_imagef(params, tableSampler, (int2)(cell + 2 * (p + 1) + 1, imat)).x;
    sum += getActivationCS(cs, row, T) * (x * L);
  }
  return sum;
}

// Residual path [cm] of a proton below its cut-off at A: the length a stopping step stands for.
inline float residualLength(const StepGPU* s, __constant BrixEnv_s* env, __read_only image2d_t residualRange) {
  __global const MatPartProperties* row = matPartOf(env, s->imatA, PROTON);
  if (!(row->Tcutoff > 0.0f)) return s->pathLength;
  return ResidualProtonRange_lookup(residualRange, (float)s->A.T / row->Tcutoff, s->imatA) * row->residualPathLength;
}

// Spectrum scoring of a proton step into the scorer's values at out (one component per bin), by the
// region's spectrum type: the accumulating types sum over the particle's passage through a voxel in the
// step record's first two buffer cells and bin the result when it leaves the voxel or stops; the others
// bin a value of the step at once.
inline void scoreSpectrum(StepGPU* s, __constant BrixEnv_s* env, __global const RegionScorerManager_s* m, float rho,
                          __global double* out, __read_only image3d_t sp, __read_only image2d_t materials,
                          __read_only image2d_t residualLET, __read_only image2d_t residualRange) {
  const int kind = m->spectrumType;
  if (kind < 0 || kind > SPECFLUENCE || s->iray != PROTON) return;
  const bool ghost = (s->flags & fIsGhost) != 0;
  const bool final = (s->flags & fFinalStep) != 0;
  const bool firstInVoxel = (s->flags & fFirstStepInVoxel) != 0;
  const bool reset = (s->flags & (fFirstStepInVoxel | fInitialStep)) != 0;
  const bool leaving = (s->flags & (fLastStepInVoxel | fFinalStep)) != 0;
  const float TA = (float)s->A.T, TB = (float)s->B.T;
  __global const MatPartProperties* row = matPartOf(env, s->imatA, PROTON);
  float value = 0.0f, amount = s->wei;
  bool add = false;
  if (kind <= SPECTL || kind == SPECEDEP) {
    if (!ghost) {
      if (reset) s->buffer[0] = s->buffer[1] = 0.0f;
      const float E = s->E_loc;
      const float L = s->pathLength;
      if (kind == SPECLETA && L > 0.0f) {
        s->buffer[0] += E * E / (final ? residualLength(s, env, residualRange) : L);
        s->buffer[1] += E;
      } else if (kind == SPECLETB && L > 0.0f) {
        s->buffer[0] += E;
        s->buffer[1] += final ? residualLength(s, env, residualRange) : L;
      } else if (kind == SPECLETC && L > 0.0f) {
        float S;
        if (final)
          S = row->Tcutoff > 0.0f ? ResidualProtonLET_lookup(residualLET, TA / row->Tcutoff, s->imatA) : 0.0f;
        else  // the empty table (index 0, the absorber) gives 0, as on the host
          S = row->spIdx > 0 ? stoppow_lookup(sp, 0.5f * (TA + TB), s->imatA, PROTON, row) : 0.0f;
        s->buffer[0] += S * rho * E;
        s->buffer[1] += E;
      } else if (kind == SPECTL) {
        s->buffer[0] += (final && s->B.T == 0.0) ? residualLength(s, env, residualRange) : L;
      } else if (kind == SPECEDEP && L > 0.0f) {
        s->buffer[0] += E;
      }
    }
    if (leaving) {
      value = (kind == SPECTL || kind == SPECEDEP) ? s->buffer[0] : s->buffer[0] / s->buffer[1];
      add = true;
    }
  } else if (kind == SPECEKININ) {
    add = firstInVoxel && !ghost;
    value = TA;
  } else if (kind == SPECEKININPROD) {
    add = !ghost && reset;
    value = TA;
  } else if (kind == SPECLETSPEKIN) {
    add = firstInVoxel && !ghost;
    if (add) value = stoppow_lookup(sp, TA, s->imatA, PROTON, row) * getMatParameter(materials, s->imatA, 3);
  } else {  // SPECFLUENCE
    add = !ghost;
    value = 0.5f * (TA + TB);
    amount = ((final && s->B.T == 0.0) ? residualLength(s, env, residualRange) : s->pathLength) * s->wei;
  }
  if (!add) return;
  const int bin = getSpectrumScoringBin(m->spectrumBinScale, m->spectrumBinStart, m->spectrumBinNum,
                                        m->spectrumLin2Idx, m->spectrumLog2Idx, value);
  if (bin < 0) return;
  AtomicAddDouble(out + bin, (double)amount);
}

// RBE weights of a particle at kinetic energy per nucleon Tu [MeV/u] from the table model's tables: row
// `particle` of the parameters holds Tumin (negative: no table for the particle) and the bins per unit of
// ln(Tu / Tumin); the table's first column is the value at Tu = 0, the next ones the logarithmic grid from
// Tumin (linear between the first two columns below Tumin; the last value above the grid). Alpha rows come
// first, then the sqrt(beta) rows (row Npart + particle).
inline void getRBE_alpha_sqrtBeta(int particle, float Tu, int Npart, __read_only image2d_t params,
                                  __read_only image2d_t lut, float* alpha, float* sqrtBeta) {
  *alpha = 0.0f;
  *sqrtBeta = 0.0f;
  const float Tumin = read_imagef(params, tableSampler, (int2)(0, particle)).x;
  if (!(Tumin > 0.0f) || !(Tu > 0.0f)) return;
  const float fLog2Idx = read_imagef(params, tableSampler, (int2)(1, particle)).x;
  const float u = Tu < Tumin ? 0.5f + Tu / Tumin : log(Tu / Tumin) * fLog2Idx + 1.5f;
  *alpha = linearAlongX2d(lut, u, particle);
  *sqrtBeta = linearAlongX2d(lut, u, Npart + particle);
}

// Water's mass stopping power over the material's for the step's particle at its mean energy: the factor
// that turns the step's deposit into the deposit water would take (dose to water), as the host's
// StopPowManager::toWaterFactor. HU materials (UID 10000 and up: their tables are the reference material's
// times RMSP) and water take 1/RMSP; a material with proton tables of its own the ratio of the particle's two
// tables, or of the protons' at the same speed for a particle without a table in one of them.
inline float toWaterFactor(StepGPU* s, __constant BrixEnv_s* env, __read_only image3d_t sp,
                           __read_only image2d_t materials) {
  const int imat = s->imatA, iw = env->imatWater;
  const float rmsp = getMatParameter(materials, imat, 8);
  const float byRmsp = rmsp > 0.0f ? 1.0f / rmsp : 0.0f;
  if (iw < 0 || imat == iw || getMatParameter(materials, imat, 0) >= 10000.0f) return byRmsp;
  __global const MatPartProperties* pm = matPartOf(env, imat, PROTON);
  __global const MatPartProperties* pw = matPartOf(env, iw, PROTON);
  if (pm->spIdx <= 0 || pw->spIdx <= 0) return byRmsp;
  const float T = (float)(0.5 * (s->A.T + s->B.T));
  const int part = s->iray;
  __global const MatPartProperties* mm = matPartOf(env, imat, part);
  __global const MatPartProperties* mw = matPartOf(env, iw, part);
  if (mm->spIdx > 0 && mw->spIdx > 0) {
    const float Sm = stoppow_lookup(sp, T, imat, part, mm), Sw = stoppow_lookup(sp, T, iw, part, mw);
    if (Sm > 0.0f && Sw > 0.0f) return Sw / Sm;
  }
  const float mu = particleOf(env, part)->mu;
  const float Tp = mu > 0.0f ? T * (particleOf(env, PROTON)->mu / mu) : T;
  const float Sm = stoppow_lookup(sp, Tp, imat, PROTON, pm), Sw = stoppow_lookup(sp, Tp, iw, PROTON, pw);
  return Sm > 0.0f && Sw > 0.0f ? Sw / Sm : byRmsp;
}

// Scores one step into the scorers of the region the step started in, at the voxel of A (or its rank in
// the region's scoring mask; a voxel the mask leaves out scores nothing), in the queue's scorer buffer:
// track length, energy deposit, LETd (numerator S(Tmid) E and denominator E, S the mass stopping power, so
// LETd comes out in MeV cm2/g as on the host; below the cut-off the residual LET), voxel-crossing counts,
// proton track ends, RBE weights (deposit, alpha x deposit, sqrt(beta) x deposit, from the table model),
// activation (per isotope, from the production cross sections at the step's mean energy), spectra and
// ionization detail (with the delta electrons when DELTARAYONTHEFLY is set), dose to water where its slot has
// a component (the deposit times toWaterFactor). Dose, and dose to water without a component, are derived from
// the deposit on the host.
inline void fireScorers(StepGPU* s, __constant BrixEnv_s* env, __global double* scorers, __read_only image3d_t sp,
                        __read_only image3d_t spRestricted, __read_only image2d_t materials,
                        __read_only image2d_t residualLET, __read_only image2d_t residualRange,
                        __read_only image2d_t activationParams, __read_only image2d_t activationCS,
                        __read_only image2d_t IDLUT, __read_only image2d_t IDLUT_delta,
                        __read_only image2d_t RBEAlphaBetaParams, __read_only image2d_t RBEAlphaBetaLUT) {
  if (s->A.ireg == NO_REGION) return;
  __global const Region_s* R = regionOf(env, s->A.ireg);
  __global const RegionScorerManager_s* m = &R->scorerManager;
  if (m->nScorers <= 0) return;
  const ulong v = voxelIndexOf(R, s->A.currvxl);
  __global const uint* masks = (__global const uint*)env->ScoringMaskAllRegions;
  if (R->hasScoringMask && masks[R->scoringMask_offset + v] == 0xFFFFFFFFu) return;
  const bool ghost = (s->flags & fIsGhost) != 0;
  const bool proton = s->iray == PROTON;
  const float w = s->wei;
  const float E = s->E_loc;
  for (int k = 0; k < m->nScorers && k < 32; ++k) {
    __global const Scorer_s* sc = &m->scorers[k];
    const ulong loc = sc->kind == 1 ? (ulong)masks[sc->mask_offset + v] : v;
    if (loc == 0xFFFFFFFFul) continue;
    __global double* out = scorers + sc->base_offset + loc * sc->stride;
    switch (sc->type) {
      case trackScorer:
        if (s->pathLength > 0.0f) AtomicAddDouble(out, (double)(s->pathLength * w));
        break;
      case eDepScorer:
        if (E > 0.0f) AtomicAddDouble(out, (double)(E * w));
        break;
      case dose2waterScorer:
        if (E > 0.0f && sc->ncomp > 0) AtomicAddDouble(out, (double)(E * w * toWaterFactor(s, env, sp, materials)));
        break;
      case LETdScorer:
        if (E > 0.0f && proton && !ghost) {
          __global const MatPartProperties* row = matPartOf(env, s->imatA, PROTON);
          float num, den;
          if (s->A.T > (double)row->Tcutoff) {
            // A couple whose table is the empty one, index 0 (the absorber BlackHole, where a proton stops at
            // once and leaves its energy), has no LET to weight: 0, as the host's empty table gives.
            const float TM = (float)(0.5 * (s->A.T + s->B.T));
            const float L = row->spIdx > 0 ? stoppow_lookup(sp, TM, s->imatA, PROTON, row) : 0.0f;
            num = L * E;
            den = E;
          } else {
            num = ResidualProtonLET_lookup(residualLET, (float)s->A.T / row->Tcutoff, s->imatA) * (float)s->A.T;
            den = (float)s->A.T;
          }
          AtomicAddDouble(out, (double)(num * w));
          AtomicAddDouble(out + 1, (double)(den * w));
        }
        break;
      case alphaBetaScorer:
        if (E > 0.0f && !ghost) {
          const float Tu = (float)(0.5 * (s->A.T + s->B.T)) / particleOf(env, s->iray)->mu;
          float alpha, sqrtBeta;
          getRBE_alpha_sqrtBeta(s->iray, Tu, env->Npart, RBEAlphaBetaParams, RBEAlphaBetaLUT, &alpha, &sqrtBeta);
          if (alpha > 0.0f) {
            const double D = (double)w * (double)E;
            AtomicAddDouble(out, D);
            AtomicAddDouble(out + 1, (double)alpha * D);
            if (sqrtBeta > 0.0f && sc->ncomp > 2) AtomicAddDouble(out + 2, (double)sqrtBeta * D);
          }
        }
        break;
      case countsScorer:
        if (s->A.ireg != s->B.ireg || s->A.currvxl.x != s->B.currvxl.x || s->A.currvxl.y != s->B.currvxl.y ||
            s->A.currvxl.z != s->B.currvxl.z)
          AtomicAddDouble(out, 1.0);
        break;
      case trackEndScorer:
        if ((s->flags & fFinalStep) && proton) AtomicAddDouble(out, (double)w);
        break;
      case spectraScorer:
        scoreSpectrum(s, env, m, regionRho(env, R, v), out, sp, materials, residualLET, residualRange);
        break;
      case ionizationDetailScorer:
        if (proton && !ghost && s->pathLength != 0.0f) {
          const float L = ((s->flags & fFinalStep) && s->B.T == 0.0) ? residualLength(s, env, residualRange)
                                                                      : s->pathLength;
          scoreIonizationDetail((float)s->A.T, (float)s->B.T, L, w, env, IDLUT, out);
          if (DELTARAYONTHEFLY) {
            const float Tmid = (float)(0.5 * (s->A.T + s->B.T));
            __global const MatPartProperties* row = matPartOf(env, s->imatA, PROTON);
            const float S = stoppow_lookup(sp, Tmid, s->imatA, PROTON, row);
            const float q = S > 0.0f ? stoppow_lookup(spRestricted, Tmid, s->imatA, PROTON, row) / S : 1.0f;
            scoreDeltaElectrons(s, (float)s->A.T, (float)s->B.T, q, w, env, IDLUT_delta, out);
          }
        }
        break;
      case activationScorer:
        if (proton && !ghost && s->pathLength > 0.0f && env->activation_scorerStride > 0) {
          const int stride = env->activation_scorerStride;
          const int ncomp = min(sc->ncomp, (int)get_image_width(activationParams) / stride);
          const float Tmid = (float)(0.5 * (s->A.T + s->B.T));
          for (int c = 0; c < ncomp; ++c) {
            const float a =
                getActivationValue(activationParams, activationCS, stride, s->imatA, c, s->pathLength, Tmid);
            AtomicAddDouble(out + c, (double)(a * w));
          }
        }
        break;
      default:
        break;
    }
  }
}
