/*
 * Carries out the nuclear elastic events that doDiscreteInteraction_NuclearElastic picks by
 * particle and target. A proton on hydrogen shares its energy with a recoil proton. A proton on a
 * heavier nucleus is deflected and leaves a drawn recoil energy on the spot. A carbon-12 ion on
 * hydrogen scatters in the centre of mass and sends off a recoil proton. A neutron ends its track.
 * Each scattering writes energy and direction at B and draws a new free path, and recoils reach
 * step.secondaries through addRecoil.
 */
#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/primary_counters.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/nuclear_elastic.h"
#include "records/step.h"

namespace brix {

namespace {

constexpr float kMp = 938.3f;           // proton mass of the kinematics [MeV]
constexpr float kTwoMp = 1876.6f;
constexpr float kMp2 = 880406.875f;     // its square
constexpr float kTwoPiF = 6.2831855f;

// An exponential draw of mean 1. A uniform of exactly 0 becomes 2^-64, so the result is at most
// about 44.4 instead of infinite.
inline float minusLogUniform(Step& step) {
  const float u = getUnifRndDevF(step);
  return -std::log(u > 0.0f ? u : 0x1p-64f);
}

inline vec3dRT combine(float a, const vec3dRT& x, float b, const vec3dRT& y, float c, const vec3dRT& z) {
  vec3dRT d{a * x.x + b * y.x + c * z.x, a * x.y + b * y.y + c * z.y, a * x.z + b * y.z + c * z.z};
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (n > 0) d /= n;
  return d;
}

void addRecoil(Step& step, Ray r, uint8_t species, double T, const vec3dRT& dir) {
  r.iray = species;
  r.T = T;
  r.v = dir;
  r.generation = static_cast<uint8_t>(step.generation + 1);
  r.randState = getOneSeed(step);
  r.nlambda = minusLogUniform(step);
  r.UID = static_cast<int64_t>(newRayUID());
  step.secondaries.push_back(r);
}

}  // namespace

void nucl_elastic_pp(Step& step, float& /*Tcutoff*/) {
  const float u = 0.5f + 0.5f * getUnifRndDevF(step);  // share of the energy the proton keeps
  const Ray templ = step.newRayFromA();
  const double T = step.A.T;
  step.B.T = u * T;
  const double Trec = (1.0 - u) * T;
  step.nlambda = minusLogUniform(step);
  vec3dRT e1, e2;
  const vec3dRT v = step.A.v;
  triad(v, e1, e2);
  const float phi = kTwoPiF * getUnifRndDevF(step);
  const float su = std::sqrt(u), s1u = std::sqrt(1.0f - u), c = std::cos(phi), s = std::sin(phi);
  step.B.v = combine(s1u * c, e1, s1u * s, e2, su, v);
  addRecoil(step, templ, kPROTON, Trec, combine(-su * c, e1, -su * s, e2, s1u, v));
}

void nucl_elastic_pX(Step& step, int targetUID) {
  const Element X = matManager.getElement(targetUID);
  static const float mO = matManager.getElement(7708).m;
  const float mX = X.m, rho = mX / mO;
  const float T = static_cast<float>(step.A.T);
  float Tmean;
  // Mean recoil energy from a fit in T: carbon has its own, other targets take the oxygen shape
  // with energy scaled by rho^-0.4 and size by rho^-1.25. The fits turn negative below about 4.8
  // MeV (carbon) and 5.4 MeV (oxygen).
  if (targetUID == 7706) {
    Tmean = 0.929f * std::exp(-0.00183194f * T) - 1.02228f * std::exp(-0.0217244f * T);
  } else {
    const float x = std::pow(rho, -0.4f) * T;
    Tmean = std::pow(rho, -1.25f) * (0.65f * std::exp(-0.0013f * x) - 0.71f * std::exp(-0.0177f * x));
  }
  // Below the fit's zero no event happens: only the free path is redrawn, and B is not written.
  if (Tmean < 0.0f) {
    step.nlambda = minusLogUniform(step);
    return;
  }
  const float g = T / kMp + 1.0f;
  // The largest energy a proton can give a nucleus at rest is 2 mX beta^2 gamma^2 / (1 + 2 gamma
  // mX/kMp + (mX/kMp)^2). For T = 100 MeV and mX = 16 kMp it is about 23 MeV.
  const float Tmax = 2 * mX * (1 - 1 / (g * g)) * g * g / (mX * mX / kMp / kMp + 2 * g * mX / kMp + 1);
  float TX;
  do {
    TX = Tmean * minusLogUniform(step);
  } while (TX > Tmax);
  step.B.T = step.A.T - TX;
  step.E_loc += TX;  // the recoiling nucleus stops on the spot
  const double Tp = T, Tq = step.B.T;
  // Two-body energy and momentum conservation with the target at rest gives p p' cos. The clamp
  // catches float rounding just outside -1 to 1.
  double cosT = ((mX + kMp + Tp) * (kMp + Tq) - (kMp + Tp) * mX - kMp2) / std::sqrt((Tp + kTwoMp) * Tp * (kTwoMp + Tq) * Tq);
  cosT = std::clamp(cosT, -1.0, 1.0);
  // Carbon's cosine becomes 2((1 + cos)/2)^1.5 - 1: the ends stay, 0.99 becomes about 0.985 and 0
  // about -0.29.
  if (targetUID == 7706) cosT = 2 * std::pow((cosT + 1) / 2, 1.5) - 1;
  const float ct = static_cast<float>(cosT), st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
  vec3dRT e1, e2;
  const vec3dRT v = step.A.v;
  triad(v, e1, e2);
  const float phi = kTwoPiF * getUnifRndDevF(step);
  step.B.v = combine(st * std::cos(phi), e1, st * std::sin(phi), e2, ct, v);
  step.nlambda = minusLogUniform(step);
}

// The ion's velocity is boosted to the centre of mass, where ps is each particle's momentum, and a
// uniform cosine gives an isotropic angle; both particles are then boosted back. On a target other
// than hydrogen nothing changes, not even the free path.
void nucl_elastic_C12X(Step& step, int UID) {
  if (UID != 7701) return;
  const float T = static_cast<float>(step.A.T);
  const float mc = 11177.9f, mp = 938.266f;
  const float p = std::sqrt(T * T + 2 * mc * T);
  const float beta = p / (T + mc + mp), gamma = 1 / std::sqrt(1 - beta * beta);
  const float ps = beta * mp * gamma, Ec = (T + mc - p * beta) * gamma, Ep = mp * gamma;
  const float cs = 2 * getUnifRndDevF(step) - 1, ss = std::sqrt(std::max(0.0f, 1 - cs * cs));
  float Tc = (beta * ps * cs + Ec) * gamma - mc, Tr = (Ep - beta * ps * cs) * gamma - mp;
  float thc = std::atan2(ps * ss, (Ec * beta + ps * cs) * gamma);
  float thr = std::atan2(-ps * ss, (beta * Ep - ps * cs) * gamma);
  if (Tc < 0) Tc = 0, thc = 0;
  if (Tr < 0) Tr = 0, thr = 0;
  if (std::isnan(thc) || std::isnan(thr)) {
    std::cerr << redcolor << "error: " << thc << " " << thr << " " << Ec + Ep << " " << cs << "\nT " << T
              << "  -> gamma = " << T / mc + 1 << normalcolor << std::endl;
    endProcess(kExitError, false);
  }
  const Ray templ = step.newRayFromA();
  vec3dRT e1, e2;
  const vec3dRT v = step.A.v;
  triad(v, e1, e2);
  const float phi = kTwoPiF * getUnifRndDevF(step);
  step.B.T = Tc;
  step.B.v = combine(std::sin(thc) * std::cos(phi), e1, std::sin(thc) * std::sin(phi), e2, std::cos(thc), v);
  step.nlambda = minusLogUniform(step);
  addRecoil(step, templ, kPROTON, Tr,
            combine(std::sin(thr) * std::cos(phi), e1, std::sin(thr) * std::sin(phi), e2, std::cos(thr), v));
}

void nucl_elastic_nX(Step& step, int) { step.flags |= fFinalStep | fIsGhost; }

// A carbon-12 ion scatters only on hydrogen; species other than the three named leave the step
// unchanged.
void doDiscreteInteraction_NuclearElastic(Step& step, float& Tcutoff, int targetUID) {
  if (step.iray == kPROTON) {
    if (targetUID == 7701) nucl_elastic_pp(step, Tcutoff);
    else nucl_elastic_pX(step, targetUID);
  } else if (step.iray == kCARBON12) {
    nucl_elastic_C12X(step, targetUID);
  } else if (step.iray == kNEUTRON) {
    nucl_elastic_nX(step, targetUID);
  }
}

}  // namespace brix
