// Physics models of the device program, as the host computes them (same constants, same order of random
// draws), so that a step on the device and on the host give the same result from the same stream: the
// Landau quantile, energy-loss straggling, nuclear elastic scattering of protons, and the secondary-particle
// record they create. The Landau quantile table landauQuantiles is the host's, placed before this file when
// the program text is assembled.

// Particle record of a secondary made at point A of the step (before the model sets species, energy and
// direction): A's position, direction, energy, region, voxel and element code, the step's bookkeeping and
// stream; generation one more than the step's.
inline RayGPU_s stepAToRay(const StepGPU* s) {
  RayGPU_s r;
  for (int k = 0; k < 8; ++k) r.buffer[k] = 0.0;
  for (int k = 0; k < 6; ++k) r.padding[k] = 0;
  r.randState = s->randState;
  r.T = s->A.T;
  r.x = s->A.x;
  r.v = s->A.v;
  r.nlambda = s->nlambda;
  r.wei = s->wei;
  r.jpb = s->jpb;
  r.igeom = s->igeom;
  r.ireg = s->A.ireg;
  r.currvxl = s->A.currvxl;
  r.idxin = s->A.idx;
  r.idxout = -1;
  r.iray = s->iray;
  r.generation = (uchar)(s->generation + 1);
  return r;
}

// -ln u of a uniform draw; a uniform of 0 (impossible from a non-zero state) is lifted to 2^-64.
inline float minusLogUniform(StepGPU* s) {
  const float u = getUnifRndDevF(s);
  return -log(u > 0.0f ? u : 0x1p-64f);
}

// Hands a secondary made from the template to the secondary buffer: species, energy, direction; then its
// seed (complement of the step's next state) and its free path, two draws of the step's stream.
inline void emitSecondary(StepGPU* s, RayGPU_s r, uchar species, double T, vec3dRT dir, __global RayGPU_s* buffer,
                          __global RayBufferInfo* info) {
  r.iray = species;
  r.T = T;
  r.v = dir;
  r.generation = (uchar)(s->generation + 1);
  r.randState = getOneSeed(s);
  r.nlambda = minusLogUniform(s);
  putRay(&r, buffer, info);
}

// Unit vector a x + b y + c z (zero stays zero).
inline vec3dRT combine3(float a, vec3dRT x, float b, vec3dRT y, float c, vec3dRT z) {
  vec3dRT d = vec3(a * x.x + b * y.x + c * z.x, a * x.y + b * y.y + c * z.y, a * x.z + b * y.z + c * z.z);
  const float n = sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (n > 0.0f) d = vec3(d.x / n, d.y / n, d.z / n);
  return d;
}

// Quantile of the standard Landau distribution at u (Koelbig and Schorr's sampling scheme on the table of
// quantiles at steps of 0.001): linear interpolation in the body, a four-point correction near it, and the
// asymptotic forms of both tails (in double precision, as the host).
inline float landau_quantile(float u) {
  __constant const float* F = landauQuantiles;
  const float x = 1000.0f * u;
  const int i = (int)x;
  const float f = x - (float)i;
  if (i >= 70 && i <= 800) return F[i] + f * (F[i + 1] - F[i]);
  if (i >= 7 && i <= 980)
    return F[i] + f * (F[i + 1] - F[i] - 0.25f * (1.0f - f) * (F[i + 2] - F[i + 1] - F[i] + F[i - 1]));
  if (i < 7) {
    const double v = log((double)u);
    const double w = 1.0 / v;
    return (float)((0.9985895 + (34.5213058 + 17.0854528 * w) * w) / (1.0 + (34.1760202 + 4.01244582 * w) * w) *
                   (-log(-0.91893853 - v) - 1.0));
  }
  const double s = 1.0 - (double)u;
  if (u <= 0.999f)
    return (float)((1.00060006 + 263.991156 * s + 4373.20068 * s * s) / ((1.0 + 257.368075 * s + 3414.48018 * s * s) * s));
  return (float)((1.00001538 + 6075.14119 * s + 734266.409 * s * s) / ((1.0 + 6065.11919 * s + 694021.044 * s * s) * s));
}

// Reduced loss lambda of the Vavilov table at (kappa, beta2, u): linear in u and in the logarithms of kappa
// (0.01 to 10) and beta squared (1e-4 to 1), by the image's linear filtering.
inline float Vavilov_lut(__read_only image3d_t vav, float kappa, float beta2, float u) {
  const float q = clamp(u, 0.0f, 1.0f) * (float)(NQVAV - 1) + 0.5f;
  const float b = log(clamp(beta2, 1e-4f, 1.0f) / 1e-4f) * (float)(NBVAV - 1) / log(1e4f) + 0.5f;
  const float k = log(clamp(kappa, 0.01f, 10.0f) / 0.01f) * (float)(NKVAV - 1) / log(1000.0f) + 0.5f;
  return read_imagef(vav, linearSampler, (float4)(q, b, k, 0.0f)).x;
}

// Straggled energy loss of a continuous step with mean loss meanLoss [MeV] for a particle of mass m [MeV],
// charge q and kinetic energy T [MeV] over rhodz [g/cm2] of a material with Z/A: Bohr's Gaussian for
// kappa >= 10 (the mean when it lies within 3 sigma of zero), else Landau (kappa < 0.01, cut at lambdaMax)
// or Vavilov; the mean unchanged when the smallest reduced loss lies above -4.6.
inline float straggledEnergyLoss(StepGPU* s, __read_only image3d_t vav, float T, float m, int q, float ZoverA,
                                 float rhodz, float meanLoss) {
  if (meanLoss == 0.0f) return 0.0f;
  const float beta2 = (float)((double)T * (T + 2.0 * m) / ((T + (double)m) * (T + (double)m)));
  const float gamma = T / m + 1.0f;
  const float Tmax = 1.022f * beta2 * gamma * gamma / (0.26112098f / (m * m) + 2.0f * gamma * 0.511f / m + 1.0f);
  const float xi = 0.15359637f * ZoverA * (float)(q * q) / beta2 * rhodz;
  const float kappa = xi / Tmax;
  if (kappa >= 10.0f) {
    const float sigma = sqrt((1.0f - 0.5f * beta2) * xi * Tmax);
    if (3.0f * sigma > meanLoss) return meanLoss;
    float a, b;
    getTwoGaussRndDevF(s, &a, &b);
    const float d = meanLoss + sigma * b;
    return d < 0.0f ? meanLoss : d;
  }
  const float lambdaMean = -(log(kappa) + 0.42278433f + beta2);
  const float lambdaMin = lambdaMean - meanLoss / xi;
  float r = getUnifRndDevF(s);
  if (lambdaMin > -4.6f) return meanLoss;
  float lambda;
  if (kappa < 0.01f) {
    const float lambdaMax =
        0.60715f + 1.1934f * lambdaMean + (0.67794f + 0.052382f * lambdaMean) * exp(0.94753f * lambdaMean + 0.74442f);
    lambda = landau_quantile(r > 0.0f ? r : 0x1p-24f);
    while (lambda > lambdaMax) {
      r = getUnifRndDevF(s);
      lambda = landau_quantile(r > 0.0f ? r : 0x1p-24f);
    }
  } else {
    lambda = Vavilov_lut(vav, kappa, beta2, r);
  }
  return meanLoss + xi * (lambda - lambdaMean);
}

#define NUC_MP 938.3f            // proton mass of the elastic kinematics [MeV]
#define NUC_TWO_MP 1876.6f
#define NUC_MP2 880406.875f
#define TWO_PI_F 6.2831855f

// Proton-proton elastic scattering: the proton keeps the share u (uniform in [0.5, 1]) of its energy at
// cos theta = sqrt(u); the recoil proton takes the rest at cos theta = sqrt(1 - u) on the opposite azimuth.
inline void nucl_elastic_pp(StepGPU* s, __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  const float u = 0.5f + 0.5f * getUnifRndDevF(s);
  const RayGPU_s templ = stepAToRay(s);
  const double T = s->A.T;
  s->B.T = u * T;
  const double Trec = (1.0 - u) * T;
  s->nlambda = minusLogUniform(s);
  vec3dRT e1, e2;
  const vec3dRT v = s->A.v;
  triad(v, &e1, &e2);
  const float phi = TWO_PI_F * getUnifRndDevF(s);
  const float su = sqrt(u), s1u = sqrt(1.0f - u), c = cos(phi), sn = sin(phi);
  s->B.v = combine3(s1u * c, e1, s1u * sn, e2, su, v);
  emitSecondary(s, templ, PROTON, Trec, combine3(-su * c, e1, -su * sn, e2, s1u, v), secondaries, info);
}

// Proton elastic scattering on a nucleus of mass mX [MeV] (UID targetUID; mO the oxygen mass): the recoil
// energy is exponential with the mean of the oxygen model scaled to the target (carbon has its own fit),
// below the two-body maximum; the recoil stops on the spot and the proton's angle follows from the
// two-body kinematics. A negative mean (low energies) leaves the proton as it was.
inline void nucl_elastic_pX(StepGPU* s, int targetUID, float mX, float mO) {
  const float rho = mX / mO;
  const float T = (float)s->A.T;
  float Tmean;
  if (targetUID == 7706) {
    Tmean = 0.929f * exp(-0.00183194f * T) - 1.02228f * exp(-0.0217244f * T);
  } else {
    const float x = pow(rho, -0.4f) * T;
    Tmean = pow(rho, -1.25f) * (0.65f * exp(-0.0013f * x) - 0.71f * exp(-0.0177f * x));
  }
  if (Tmean < 0.0f) {
    s->nlambda = minusLogUniform(s);
    return;
  }
  const float g = T / NUC_MP + 1.0f;
  const float Tmax = 2 * mX * (1 - 1 / (g * g)) * g * g / (mX * mX / NUC_MP / NUC_MP + 2 * g * mX / NUC_MP + 1);
  float TX;
  do {
    TX = Tmean * minusLogUniform(s);
  } while (TX > Tmax);
  s->B.T = s->A.T - TX;
  s->E_loc += TX;
  const double Tp = T, Tq = s->B.T;
  double cosT = ((mX + NUC_MP + Tp) * (NUC_MP + Tq) - (NUC_MP + Tp) * mX - (double)NUC_MP2) /
                sqrt((Tp + NUC_TWO_MP) * Tp * (NUC_TWO_MP + Tq) * Tq);
  cosT = clamp(cosT, -1.0, 1.0);
  if (targetUID == 7706) cosT = 2 * pow((cosT + 1) / 2, 1.5) - 1;
  const float ct = (float)cosT, st = sqrt(max(0.0f, 1.0f - ct * ct));
  vec3dRT e1, e2;
  const vec3dRT v = s->A.v;
  triad(v, &e1, &e2);
  const float phi = TWO_PI_F * getUnifRndDevF(s);
  s->B.v = combine3(st * cos(phi), e1, st * sin(phi), e2, ct, v);
  s->nlambda = minusLogUniform(s);
}

// Carbon-ion elastic scattering on hydrogen: isotropic in the centre-of-mass frame; the ion keeps its
// share at its laboratory angle and the recoil proton becomes a secondary. Other targets: nothing.
inline void nucl_elastic_C12X(StepGPU* s, int targetUID, __global RayGPU_s* secondaries,
                              __global RayBufferInfo* info) {
  if (targetUID != 7701) return;
  const float T = (float)s->A.T;
  const float mc = 11177.9f, mp = 938.266f;
  const float p = sqrt(T * T + 2 * mc * T);
  const float beta = p / (T + mc + mp), gamma = 1 / sqrt(1 - beta * beta);
  const float ps = beta * mp * gamma, Ec = (T + mc - p * beta) * gamma, Ep = mp * gamma;
  const float cs = 2 * getUnifRndDevF(s) - 1, ss = sqrt(max(0.0f, 1 - cs * cs));
  float Tc = (beta * ps * cs + Ec) * gamma - mc, Tr = (Ep - beta * ps * cs) * gamma - mp;
  float thc = atan2(ps * ss, (Ec * beta + ps * cs) * gamma);
  float thr = atan2(-ps * ss, (beta * Ep - ps * cs) * gamma);
  if (Tc < 0) {
    Tc = 0;
    thc = 0;
  }
  if (Tr < 0) {
    Tr = 0;
    thr = 0;
  }
  if (isnan(thc) || isnan(thr)) {  // the host stops the run here; the device ends the track with an error
    s->flags |= fErrorOccurred | fIsGhost | fFinalStep;
    return;
  }
  const RayGPU_s templ = stepAToRay(s);
  vec3dRT e1, e2;
  const vec3dRT v = s->A.v;
  triad(v, &e1, &e2);
  const float phi = TWO_PI_F * getUnifRndDevF(s);
  s->B.T = Tc;
  s->B.v = combine3(sin(thc) * cos(phi), e1, sin(thc) * sin(phi), e2, cos(thc), v);
  s->nlambda = minusLogUniform(s);
  emitSecondary(s, templ, PROTON, Tr, combine3(sin(thr) * cos(phi), e1, sin(thr) * sin(phi), e2, cos(thr), v),
                secondaries, info);
}

// Nuclear elastic interaction of the step's particle with the target (UID, mass mX; mO the oxygen mass):
// protons on hydrogen or on a nucleus, carbon ions on hydrogen; a neutron ends its track (neutrons are not
// transported).
inline void doDiscreteInteraction_NuclearElastic(StepGPU* s, int targetUID, float mX, float mO,
                                                 __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  if (s->iray == PROTON) {
    if (targetUID == 7701)
      nucl_elastic_pp(s, secondaries, info);
    else
      nucl_elastic_pX(s, targetUID, mX, mO);
  } else if (s->iray == C12) {
    nucl_elastic_C12X(s, targetUID, secondaries, info);
  } else if (s->iray == NEUTRON) {
    s->flags |= fFinalStep | fIsGhost;
  }
}

#define AVOGADRO_MB 6.02214129e-4f  // mb per nucleus x mass fraction per u -> cm2/g
#define AMU_MEV 931.494028f

// Material table (one row per material, parameters then six cells per element).
inline float getMatParameter(__read_only image2d_t mat, int imat, int column) {
  return read_imagef(mat, tableSampler, (int2)(column, imat)).x;
}
inline int getMat_numEl(__read_only image2d_t mat, int imat) { return (int)getMatParameter(mat, imat, 9); }
inline int getMat_El_UID(__read_only image2d_t mat, int imat, int k) { return (int)getMatParameter(mat, imat, 10 + 6 * k); }
inline float getMat_El_Z(__read_only image2d_t mat, int imat, int k) { return getMatParameter(mat, imat, 11 + 6 * k); }
inline float getMat_El_A(__read_only image2d_t mat, int imat, int k) { return getMatParameter(mat, imat, 12 + 6 * k); }
inline float getMat_El_m(__read_only image2d_t mat, int imat, int k) { return getMatParameter(mat, imat, 13 + 6 * k); }
inline float getMat_El_amu(__read_only image2d_t mat, int imat, int k) { return getMat_El_m(mat, imat, k) / AMU_MEV; }
inline float getMat_El_w(__read_only image2d_t mat, int imat, int k) { return getMatParameter(mat, imat, 15 + 6 * k); }

// Parameter `param` of the proton nuclear tables at T [MeV] on target layer `layer` (rows 0.25 MeV apart
// from 0): the value at T, read at row coordinate T / 0.25 + 0.5 like every other table, so that the device
// interpolates between the same rows as the host.
inline float getNucParameter(__read_only image3d_t nuc, float T, int layer, int param) {
  return linearAlongY3d(nuc, param, T / 0.25f + 0.5f, layer);
}

// Layer of a target in the proton nuclear tables (O 0, C 1, H 2, N 3, Ca 4, P 5); -1 for the others.
inline int nucLayer(int uid) {
  switch (uid) {
    case 7708: return 0;
    case 7706: return 1;
    case 7701: return 2;
    case 7707: return 3;
    case 7720: return 4;
    case 7715: return 5;
    default: return -1;
  }
}

// Proton nonelastic cross section on a nucleus [mb]: 0 on hydrogen and at 5 MeV and below; the tabulated
// targets from their layer; any other target carbon's value times (A / 12)^(2/3).
inline float XsecInel_p_X(__read_only image3d_t nuc, int uid, float A, float T) {
  if (uid == 7701 || T <= 5.0f) return 0.0f;
  const int layer = nucLayer(uid);
  if (layer >= 0) return getNucParameter(nuc, T, layer, 2);
  return getNucParameter(nuc, T, 1, 2) * pow(A / 12.0f, 0.6666667f);
}

// Proton nonelastic macroscopic cross section per mass [cm2/g] of material imat at T: the sum over its
// elements of sigma x 6.02214129e-4 x w / (mass in u). With target != 0, the element of the interaction is
// drawn (mark = uniform x sum; the first element whose running sum reaches it) and its UID stored; -1 when
// the sum is 0.
inline float Sigrho_tot_inel_p(StepGPU* s, __read_only image2d_t mat, __read_only image3d_t nuc, int imat, float T,
                               int* target) {
  const int n = getMat_numEl(mat, imat);
  float sum = 0.0f;
  for (int k = 0; k < n; ++k)
    sum += getMat_El_w(mat, imat, k) * XsecInel_p_X(nuc, getMat_El_UID(mat, imat, k), getMat_El_A(mat, imat, k), T) *
           AVOGADRO_MB / getMat_El_amu(mat, imat, k);
  if (target) {
    *target = -1;
    if (sum > 0.0f) {
      const float mark = getUnifRndDevF(s) * sum;
      float run = 0.0f;
      for (int k = 0; k < n; ++k) {
        run += getMat_El_w(mat, imat, k) *
               XsecInel_p_X(nuc, getMat_El_UID(mat, imat, k), getMat_El_A(mat, imat, k), T) * AVOGADRO_MB /
               getMat_El_amu(mat, imat, k);
        if (run >= mark) {
          *target = getMat_El_UID(mat, imat, k);
          break;
        }
      }
      if (*target < 0) *target = getMat_El_UID(mat, imat, n - 1);  // rounding of the running sum
    }
  }
  return sum;
}

// Carbon-ion reaction cross sections [mb], evaluated as the host evaluates them (same formulas, same
// precision at each stage) on the host's tables sigR_CH_table and sigR_CC_table, placed before this file when
// the program text is assembled. Carbon on hydrogen: the table at log10(E/u) = 0.7 + 0.02 i, linear between
// entries, 0 below 5 MeV/u and its last value above; carbon on carbon: the entry at E/u = 0.1 x 10^(k/100)
// MeV (no interpolation), its last value above 10 GeV/u.
inline float sigR_CH(float Eu) {
  const float x = (float)(((double)log10(Eu) - 0.7) * 50.0);
  if (!(x >= 0.0f)) return 0.0f;
  if (x >= 85.0f) return 209.475f;
  const int i = (int)x;
  return sigR_CH_table[i] + (x - (float)i) * (sigR_CH_table[i + 1] - sigR_CH_table[i]);
}

inline float sigR_CC(float Eu) {
  const double lk = log((double)Eu / 0.1) * 43.429447174072266;
  if (!(lk >= 0.0)) return 0.0f;
  const long k = (long)lk;
  if (k > 500) return 800.6593f;
  return sigR_CC_table[k];
}

// Shen-Sihver reaction cross section [mb] of a projectile (Ap, Zp) of total kinetic energy T [MeV] on a
// target (At, Zt): radii 1.12 A^(1/3) - 0.94 A^(-1/3) fm, 0 at and below the Coulomb barrier.
inline float sigR_Shen_Sihver(float T, float Ap, float Zp, float At, float Zt) {
  const float cp = pow(Ap, 0.33333334f), ct = pow(At, 0.33333334f);
  const float rp = 1.12f * cp - 0.94f / cp, rt = 1.12f * ct - 0.94f / ct;
  const float B = 1.44f * Zp * Zt / (3.2f + rp + rt) - rp * rt / (rp + rt);
  const float mp = (float)(Ap * 931.494028), mt = (float)(At * 931.494028);
  const float Ecm = sqrt(mp * mp + mt * mt + 2.0f * mt * (mp + T)) - mp - mt;
  if (B >= Ecm) return 0.0f;
  const float e = T / Ap, l = log10(e);
  float C;
  if (l < 1.65f)
    C = (float)(0.0003 * e + 0.6831275 * pow((double)l / 1.38, 3.0));
  else
    C = 2.0f - 10.0f / pow(l, 5.0f);
  const float I = At >= Ap ? (At - 2 * Zt) * Zp / (Ap * At) : (Ap - 2 * Zp) * Zt / (Ap * At);
  const float S = cp * ct / (cp + ct);
  const float R =
      (float)(1.1f * (cp + ct + 1.85f * S - C) + I + 0.276 * pow((double)Ecm, -1.0 / 3.0) * (double)S);
  return (float)(10.0 * M_PI * (double)R * (double)R * (1.0 - (double)(B / Ecm)));
}

// Carbon-12 reaction cross section [mb] at total kinetic energy T on a target (At, Zt): the hydrogen table
// for At below 2, else Shen-Sihver rescaled by the ratio of the carbon-carbon table to Shen-Sihver's
// carbon-carbon value at the same energy per nucleon.
inline float sigR_brix(float T, float Ap, float Zp, float At, float Zt) {
  const float e = T / 12.0f;
  if ((int)At == 1) return sigR_CH(e);
  const float d = sigR_Shen_Sihver(T, Ap, Zp, At, Zt);
  if (d <= 0.0f) return 0.0f;
  const double Ecc = sqrt((T + 11177.9287) * 2 * 11177.9287 + 249892176.0) - 11177.9287 - 11177.9287;
  if (Ecc <= 5.8286247) return 0.0f;
  const double l = log10((double)e);
  const double C = l < 1.65 ? 0.0003 * e + 0.6831275 * pow(l / 1.38, 3.0) : 2.0 - 10.0 / pow(l, 5.0);
  const double R = (2.1177213 - C) * 1.1 + 5.0367427 +
                   0.276 * pow(Ecc, -1.0 / 3.0) * 2.289428472518921 * 2.289428472518921 / 4.578856945037842;
  const double scc = 10.0 * M_PI * R * R * (1.0 - 5.8286247 / Ecc);
  if (scc <= 0.0) return 0.0f;
  return (float)(d * sigR_CC(e) / scc);
}

// Carbon-12 nonelastic mass cross section [cm2/g] of element k of material imat at total kinetic energy T.
inline float elementXsecInel_C12(__read_only image2d_t mat, int imat, int k, float T) {
  const float sigma = sigR_brix(T, 12.0f, 6.0f, getMat_El_A(mat, imat, k), getMat_El_Z(mat, imat, k));
  return getMat_El_w(mat, imat, k) * (sigma * AVOGADRO_MB) / getMat_El_amu(mat, imat, k);
}

// Carbon-12 nonelastic macroscopic cross section per mass [cm2/g] of material imat at T, with the target drawn
// when asked, as Sigrho_tot_inel_p.
inline float Sigrho_tot_inel_C12(StepGPU* s, __read_only image2d_t mat, int imat, float T, int* target) {
  const int n = getMat_numEl(mat, imat);
  float sum = 0.0f;
  for (int k = 0; k < n; ++k) sum += elementXsecInel_C12(mat, imat, k, T);
  if (target) {
    *target = -1;
    if (sum > 0.0f) {
      const float mark = getUnifRndDevF(s) * sum;
      float run = 0.0f;
      for (int k = 0; k < n; ++k) {
        run += elementXsecInel_C12(mat, imat, k, T);
        if (run >= mark) {
          *target = getMat_El_UID(mat, imat, k);
          break;
        }
      }
      if (*target < 0) *target = getMat_El_UID(mat, imat, n - 1);
    }
  }
  return sum;
}

// Poisson deviate of the given mean by the product of uniforms; 0 without a draw when the mean is not
// positive (as the host: the product loop would return -1 there).
inline int poissonDev(StepGPU* s, float mean) {
  if (!(mean > 0.0f)) return 0;
  const float limit = exp(-mean);
  float t = 1.0f;
  int k = -1;
  while (t > limit) {
    t *= getUnifRndDevF(s);
    ++k;
  }
  return k;
}

// Particle index of a nucleus (A, Z); -1 when the particle table does not hold it.
inline int getRayFromAandZ(int A, int Z) {
  switch (Z * 100 + A) {
    case 1: return NEUTRON;
    case 101: return PROTON;
    case 102: return DEUTERON;
    case 103: return TRITON;
    case 203: return He3;
    case 204: return ALPHA;
    case 206: return He6;
    case 306: return Li6;
    case 307: return Li7;
    case 308: return Li8;
    case 309: return Li9;
    case 407: return Be7;
    case 409: return Be9;
    case 410: return Be10;
    case 508: return B8;
    case 509: return B9;
    case 510: return B10;
    case 511: return B11;
    case 609: return C9;
    case 610: return C10;
    case 611: return C11;
    case 612: return C12;
    case 816: return O16;
    default: return -1;
  }
}

// An event library block as the host's file holds it: a 36-byte header, then nbin x neventbin events of
// eventSize bytes; an event is (projEk, Qvalue, nfrag) and nfrag records (Z, A, Ek, Cx, Cy, Cz).
typedef struct {
  int projA, projZ, targA, targZ;
  float Ekmin, Ekmax;
  int nbin, neventbin, eventSize;
} myLibHeader;

typedef struct {
  float projEk, Qvalue;
  int nfrag;
} myLibEventHeader;

typedef struct {
  int Z, A;
  float Ek, Cx, Cy, Cz;
} myLibFrag;

// Inelastic event drawn from a fragmentation library (`lib`, the library block). Outside [Ekmin, Ekmax]
// nothing happens. Otherwise an event of the projectile's energy bin (the last bin at Ekmax) is drawn, its
// frame turned by a uniform azimuth about the direction at A, and each fragment becomes a secondary, or is
// deposited on the spot when energy loss is on and it lies below its tracking cut-off in the material (or
// the particle table does not hold it); neutrons, and protons when LETD is on, are always emitted. An event
// made at a higher energy than the projectile's shares the projectile's energy among its fragments in
// proportion (no event creates energy). The projectile ends.
inline void sampleEventFromLibrary(StepGPU* s, __global const uchar* lib, __global const MatPartProperties* matPart,
                                   int Npart, __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  const myLibHeader h = *(__global const myLibHeader*)lib;
  const double T = s->A.T;
  if (T < h.Ekmin || T > h.Ekmax) return;
  const float width = h.Ekmax / (float)h.nbin;
  int b = (int)(T / (double)width);
  if (b > h.nbin - 1) b = h.nbin - 1;
  int k = (int)((float)h.neventbin * getUnifRndDevF(s));
  if (k > h.neventbin - 1) k = h.neventbin - 1;
  __global const uchar* rec =
      lib + sizeof(myLibHeader) + ((ulong)b * (ulong)h.neventbin + (ulong)k) * (ulong)h.eventSize;
  vec3dRT e1, e2;
  triad(s->A.v, &e1, &e2);
  const float phi = TWO_PI_F * getUnifRndDevF(s);
  const float c = cos(phi), sn = sin(phi);
  const vec3dRT e1r = vec3(e1.x * c + e2.x * sn, e1.y * c + e2.y * sn, e1.z * c + e2.z * sn);
  const vec3dRT e2r = vec3(e2.x * c - e1.x * sn, e2.y * c - e1.y * sn, e2.z * c - e1.z * sn);
  const RayGPU_s templ = stepAToRay(s);
  const myLibEventHeader eh = *(__global const myLibEventHeader*)rec;
  __global const myLibFrag* frags = (__global const myLibFrag*)(rec + sizeof(myLibEventHeader));
  double sumEk = 0;
  for (int j = 0; j < eh.nfrag; ++j)
    if (!(frags[j].Z == 0 && frags[j].A == 0)) sumEk += frags[j].Ek;
  const float scale = sumEk > T ? (float)(T / sumEk) : 1.0f;
  for (int j = 0; j < eh.nfrag; ++j) {
    const myLibFrag f = frags[j];
    if (f.Z == 0 && f.A == 0) continue;
    const float Ek = f.Ek * scale;
    const int species = getRayFromAandZ(f.A, f.Z);
    if (species < 0) {
      if (TRACK_DEDX) s->E_loc += Ek;
      continue;
    }
    __global const MatPartProperties* row = matPart + (size_t)s->imatA * (size_t)Npart + (size_t)species;
    const bool hasTable = row->spIdx > 0;
    const bool neverLocal = species == NEUTRON || (species == PROTON && LETD);
    if (TRACK_DEDX && !neverLocal && (!hasTable || row->Tcutoff >= Ek))
      s->E_loc += Ek;
    else
      emitSecondary(s, templ, (uchar)species, Ek, combine3(f.Cx, e1r, f.Cy, e2r, f.Cz, s->A.v), secondaries, info);
  }
  s->flags |= fFinalStep | fIsGhost;
}

// Slot of a carbon-12 event library for a target of mass number A (UID targetUID) among the loaded ones
// (offset in the environment's library block; 0 = not loaded): the target's own, else the loaded library of
// the nearest target mass number (the lighter on a tie), as the host chooses; -1 when none is loaded.
inline int carbonLibrarySlot(__constant BrixEnv_s* env, int targetUID, float A) {
  const int uids[7] = {7701, 7706, 7707, 7708, 7715, 7716, 7720};
  const float slotA[7] = {1.0f, 12.0f, 14.0f, 16.0f, 31.0f, 32.0f, 40.0f};
  for (int k = 0; k < 7; ++k)
    if (uids[k] == targetUID && env->eventLibraryOffsets[6 + k] != 0) return 6 + k;
  if (targetUID == 7701) A = 1.0f;
  int best = -1;
  for (int k = 0; k < 7; ++k)
    if (env->eventLibraryOffsets[6 + k] != 0 && (best < 0 || fabs(slotA[k] - A) < fabs(slotA[best - 6] - A)))
      best = 6 + k;
  return best;
}

// Inelastic interaction of a carbon ion on the target (UID, mass number A): an event of the library
// carbonLibrarySlot chooses. With no carbon library loaded the host stops the run; the device ends the track
// with the error flag (nothing scored), so that the host reports it.
inline void nucl_inelastic_CX(StepGPU* s, int targetUID, float A, __constant BrixEnv_s* env,
                              __global const uchar* events, __global const MatPartProperties* matPart,
                              __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  const int slot = carbonLibrarySlot(env, targetUID, A);
  if (slot < 0) {
    s->flags |= fErrorOccurred | fIsGhost | fFinalStep;
    return;
  }
  sampleEventFromLibrary(s, events + env->eventLibraryOffsets[slot], matPart, env->Npart, secondaries, info);
}

// Proton elastic cross sections on a nucleus [mb] (the host's fits): hydrogen (the fit of its contribution in
// water, divided back to a per-nucleus value), carbon, oxygen and aluminium fits; any other nucleus of mass
// m [MeV] and charge Z scales oxygen's between a Coulomb-like (below 10 MeV) and a nuclear (above 70 MeV)
// dependence on the target.
// Below 50 MeV the C, O and Al values hold their 50-MeV value (the fits' T^-2.1 rise below is Coulomb-like,
// not nuclear; see the host's nuclear_elastic_cross_sections.cpp).
inline float referenceFitO(float T) {
  T = fmax(T, 50.0f);
  return 1.1840847f * T + 56379.3f / T - 441.42f;
}

inline float protonElastic(int uid, float m, float Z, float mO, float T) {
  switch (uid) {
    case 7701: return (0.315f * pow(T, -1.126f) + 3.78e-6f * T) / 6.6860957e-5f;
    case 7706: T = fmax(T, 50.0f); return 0.812051f * T + 40956.5f / T - 300.711f;
    case 7708: return referenceFitO(T);
    case 7713: T = fmax(T, 50.0f); return 2.049f * T + 94655.1875f / T - 756.5172f;
    default: break;
  }
  const float mp = 938.272f;
  const float muX = m / mp, muO = mO / mp;
  const float rc = ((muX + 1) / muX) * Z / (((muO + 1) / muO) * 8.0f);
  const float R = rc * rc;
  const float N = pow(muX / muO, 0.9f);
  const float h = clamp((T - 10.0f) / 60.0f, 0.0f, 1.0f);
  const float w = sin(h * 1.5707964f);
  const float so = referenceFitO(T);
  return w * (N * so - R * so) + R * so;
}

// Proton elastic macroscopic cross section per mass [cm2/g] of material imat, with the target drawn when
// asked (as Sigrho_tot_inel_p); mO is oxygen's mass [MeV].
inline float Sigrho_tot_el_p(StepGPU* s, __read_only image2d_t mat, int imat, float T, float mO, int* target) {
  const int n = getMat_numEl(mat, imat);
  float sum = 0.0f;
  for (int k = 0; k < n; ++k)
    sum += getMat_El_w(mat, imat, k) *
           protonElastic(getMat_El_UID(mat, imat, k), getMat_El_m(mat, imat, k), getMat_El_Z(mat, imat, k), mO, T) *
           AVOGADRO_MB / getMat_El_amu(mat, imat, k);
  if (target) {
    *target = -1;
    if (sum > 0.0f) {
      const float mark = getUnifRndDevF(s) * sum;
      float run = 0.0f;
      for (int k = 0; k < n && *target < 0; ++k) {
        run += getMat_El_w(mat, imat, k) *
               protonElastic(getMat_El_UID(mat, imat, k), getMat_El_m(mat, imat, k), getMat_El_Z(mat, imat, k), mO,
                             T) *
               AVOGADRO_MB / getMat_El_amu(mat, imat, k);
        if (run >= mark) *target = getMat_El_UID(mat, imat, k);
      }
      if (*target < 0) *target = getMat_El_UID(mat, imat, n - 1);
    }
  }
  return sum;
}

// Layer of the proton nuclear tables for the emission model: the target's own table, else the table of the
// nearest mass number among C12, N14, O16, P31 and Ca40 (as the host).
inline int nucEmissionLayer(int uid, float A) {
  const int own = nucLayer(uid);
  if (own >= 0 && own != 2) return own;
  const float tabA[5] = {12.0f, 14.0f, 16.0f, 31.0f, 40.0f};
  const int tabLayer[5] = {1, 3, 0, 5, 4};
  int best = 0;
  for (int k = 1; k < 5; ++k)
    if (fabs(A - tabA[k]) < fabs(A - tabA[best])) best = k;
  return tabLayer[best];
}

#define EMINPROT 3.0f  // [MeV] emitted nucleons start here
#define BINDENE 5.0f   // [MeV] binding taken per event

// Proton nonelastic event without a library (the host's emission model): Poisson numbers of protons and
// deuterons from the tables; each takes an energy drawn between EMINPROT and what is left less the binding
// (deuterons scaled by the table's factor to the power of their rank), at most 100 draws (a particle that
// finds no energy is skipped), the last one taking a remainder below 1 MeV; its polar angle follows the
// exponential slope of the host's fit in energy and 1 - cos theta. Particles below their tracking cut-off are
// deposited on the spot when energy loss is on (protons are kept when LETD is on). The projectile ends; the
// binding and the rest of its energy are not deposited.
inline void nucl_inelastic_pX(StepGPU* s, int uid, float A, __read_only image3d_t nuc,
                              __global const MatPartProperties* matPart, int Npart, __global RayGPU_s* secondaries,
                              __global RayBufferInfo* info) {
  if (uid == 7701) return;  // no nonelastic channel on hydrogen
  const RayGPU_s templ = stepAToRay(s);
  const float T = (float)s->A.T;
  const int layer = nucEmissionLayer(uid, A);
  const int np = poissonDev(s, getNucParameter(nuc, T, layer, 3));
  const int nd = poissonDev(s, getNucParameter(nuc, T, layer, 10));
  const float corre = getNucParameter(nuc, T, layer, 5);
  const int N = np + nd;
  if (N > 0) {
    vec3dRT e1, e2;
    triad(s->A.v, &e1, &e2);
    const float Tm = max(T, 7.878f);
    float c0, c1;
    if (T <= 250.0f) {
      c0 = 0.1853f + 0.02157f * Tm - 5.442e-5f * Tm * Tm;
      c1 = -2.476f - 4.224f * exp(-(Tm - 7.878f) / 2.753f);
    } else {
      c0 = 2.1f;
      c1 = -2.476f;
    }
    float E = T;
    for (int i = 0; i < N; ++i) {
      const uchar species = i < np ? PROTON : DEUTERON;
      float e = -1.0f;
      int tries = 0;
      do {
        const float u = getUnifRndDevF(s);
        const float g = getOneGaussRndDevF(s);
        e = EMINPROT + u * (E - BINDENE - EMINPROT) + g * EMINPROT / 2;
        if (species == DEUTERON) e = (float)(e * pown((double)corre, i));
      } while (!(e >= 0.0f && e <= E) && ++tries < 100);
      if (!(e >= 0.0f && e <= E)) continue;
      float Esec;
      if (E - e < 1.0f) {
        Esec = E;
        E = 0.0f;
      } else {
        Esec = e;
        E -= e;
      }
      const float phi = TWO_PI_F * getUnifRndDevF(s);
      const float slope = c0 * exp(-c1 * Esec / Tm);
      const float u2 = getUnifRndDevF(s);
      const float cosT = clamp((float)(1.0 + 2.0 * log(1.0 - (1.0 - exp(-slope)) * u2) / slope), -1.0f, 1.0f);
      const float sinT = sqrt(1.0f - cosT * cosT);
      const vec3dRT d = combine3(cosT, s->A.v, sinT * cos(phi), e1, sinT * sin(phi), e2);
      __global const MatPartProperties* row = matPart + (size_t)s->imatA * (size_t)Npart + species;
      const float cut = row->spIdx < 0 ? 0.0f : row->Tcutoff;
      if (TRACK_DEDX && cut >= Esec && !(species == PROTON && LETD))
        s->E_loc += Esec;
      else
        emitSecondary(s, templ, species, Esec, d, secondaries, info);
      if (E <= 0.0f) break;
    }
  }
  s->flags |= fFinalStep | fIsGhost;
}

// Slot of a target's proton event library in the environment (C12, N14, O16, P31, S32, Ca40); -1 for the
// others.
inline int protonLibrarySlot(int targetUID) {
  switch (targetUID) {
    case 7706: return 0;
    case 7707: return 1;
    case 7708: return 2;
    case 7715: return 3;
    case 7716: return 4;
    case 7720: return 5;
    default: return -1;
  }
}

// Proton nonelastic event on the target: drawn from the target's event library when one is loaded (offset
// in the environment's library block; 0 = not loaded), else the emission model, as the host chooses.
inline void nucl_inelastic_p(StepGPU* s, int uid, float A, __constant BrixEnv_s* env, __read_only image3d_t nuc,
                             __global const MatPartProperties* matPart, __global RayGPU_s* secondaries,
                             __global RayBufferInfo* info) {
  const int slot = protonLibrarySlot(uid);
  const ulong off = slot >= 0 ? env->eventLibraryOffsets[slot] : 0;
  if (off != 0)
    sampleEventFromLibrary(s, (__global const uchar*)env->eventLibrary + off, matPart, env->Npart, secondaries, info);
  else
    nucl_inelastic_pX(s, uid, A, nuc, matPart, env->Npart, secondaries, info);
}

// Discrete interaction of a carbon-12 ion at A, as the host: no elastic channel; the nonelastic cross section
// (TRACK_NUC_INEL) with its drawn target, then the uniform the host draws to choose the kind, then the event.
// Returns 2 for a nonelastic event, 0 for none.
inline int doDiscreteInteractionEvent_C12(StepGPU* s, __constant BrixEnv_s* env, __read_only image2d_t mat,
                                          __global const MatPartProperties* matPart, __global RayGPU_s* secondaries,
                                          __global RayBufferInfo* info) {
  if (s->flags & fIsGhost) return 0;
  int target = -1;
  const float inel = TRACK_NUC_INEL ? Sigrho_tot_inel_C12(s, mat, s->imatA, (float)s->A.T, &target) : 0.0f;
  (void)getUnifRndDevF(s);  // the host's draw of the kind, which the ion's single channel decides alone
  if (!(inel > 0.0f)) return 0;
  float A = 16.0f;
  for (int k = 0; k < getMat_numEl(mat, s->imatA); ++k)
    if (getMat_El_UID(mat, s->imatA, k) == target) A = getMat_El_A(mat, s->imatA, k);
  nucl_inelastic_CX(s, target, A, env, (__global const uchar*)env->eventLibrary, matPart, secondaries, info);
  return 2;
}

// Discrete interaction of a proton at A: the elastic (TRACK_NUC_EL) and nonelastic (TRACK_NUC_INEL)
// macroscopic cross sections with their drawn targets; a uniform draw picks the kind by its share of the
// sum (no interaction when the sum is 0). Returns 1 elastic, 2 nonelastic, 0 none.
inline int doDiscreteInteractionEvent_p(StepGPU* s, __constant BrixEnv_s* env, __read_only image2d_t mat,
                                        __read_only image3d_t nuc, float mO, __global const MatPartProperties* matPart,
                                        __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  if (s->flags & fIsGhost) return 0;
  const float T = (float)s->A.T;
  int tEl = -1, tInel = -1;
  const float el = TRACK_NUC_EL ? Sigrho_tot_el_p(s, mat, s->imatA, T, mO, &tEl) : 0.0f;
  const float inel = TRACK_NUC_INEL ? Sigrho_tot_inel_p(s, mat, nuc, s->imatA, T, &tInel) : 0.0f;
  const float sum = el + inel;
  if (!(sum > 0.0f)) return 0;
  const float u = getUnifRndDevF(s);
  if (u <= el / sum) {
    float mX = mO;
    for (int k = 0; k < getMat_numEl(mat, s->imatA); ++k)
      if (getMat_El_UID(mat, s->imatA, k) == tEl) mX = getMat_El_m(mat, s->imatA, k);
    doDiscreteInteraction_NuclearElastic(s, tEl, mX, mO, secondaries, info);
    return 1;
  }
  float A = 16.0f;
  for (int k = 0; k < getMat_numEl(mat, s->imatA); ++k)
    if (getMat_El_UID(mat, s->imatA, k) == tInel) A = getMat_El_A(mat, s->imatA, k);
  nucl_inelastic_p(s, tInel, A, env, nuc, matPart, secondaries, info);
  return 2;
}
