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
