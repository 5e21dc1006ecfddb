#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/fatal_error.h"
#include "core/random.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/carbon_reaction_tables.h"
#include "physics/element_sum.h"
#include "physics/nuclear_inelastic.h"
#include "physics/nuclear_inelastic_data.h"
#include "tracking/step.h"

namespace brix {

namespace {

constexpr float kMbToCm2PerMol = 0.00060221413f;  // Avogadro's number x 1e-27 cm2/mb
constexpr double kPi = 3.141592653589793;
constexpr double kAmuMeV = 931.494028;

// Proton on an element of mass number A (UID for the tabulated ones) [mb].
float protonXsec(int UID, float A, float T) {
  switch (UID) {
    case 7701: return 0.0f;
    case 7706: return getNucParameter(Carbon12, nEneCarb12, T, 2);
    case 7707: return getNucParameter(Nitrogen14, nEneN14, T, 2);
    case 7708: return getNucParameter(Oxygen16, nEneO16, T, 2);
    case 7715: return getNucParameter(Phosphorus31, nEneP31, T, 2);
    case 7720: return getNucParameter(Calcium40, nEneCA40, T, 2);
    default: return getNucParameter(Carbon12, nEneCarb12, T, 2) * std::pow(A / 12.0f, 0.6666667f);
  }
}

}  // namespace

float getXsecInel_pX(int UID, float T) {
  switch (UID) {
    case 7701: case 7706: case 7707: case 7708: case 7715: case 7720: return protonXsec(UID, 0.0f, T);
    default: return protonXsec(UID, matManager.getElement(UID).A, T);
  }
}

float getXsecInel_C12X(int UID, float T) {
  const Element e = matManager.getElement(UID);
  return sigR_brix(T, 12, 6, e.A, e.Z);
}

float getXsecInel(int particleIndex, int UID, float T) {
  if (particleIndex == kCARBON12) return getXsecInel_C12X(UID, T);
  if (particleIndex == kPROTON) return getXsecInel_pX(UID, T);
  return 0.0f;
}

float sigR_CH(float Eu) {
  const float x = static_cast<float>((static_cast<double>(std::log10(Eu)) - 0.7) * 50.0);
  if (!(x >= 0.0f)) return 0.0f;
  if (x >= 85.0f) return 209.475f;
  const int i = static_cast<int>(x);
  return sigR_CH_table[i] + (x - static_cast<float>(i)) * (sigR_CH_table[i + 1] - sigR_CH_table[i]);
}

float sigR_CC(float Eu) {
  const double lk = std::log(static_cast<double>(Eu) / 0.1) * 43.429447174072266;
  if (!(lk >= 0.0)) return 0.0f;
  const long k = static_cast<long>(lk);
  if (k > 500) return 800.6593f;
  return sigR_CC_table[k];
}

float sigR_Shen_Sihver(float T, float Ap, float Zp, float At, float Zt) {
  const float cp = std::pow(Ap, 0.33333334f), ct = std::pow(At, 0.33333334f);
  const float rp = 1.12f * cp - 0.94f / cp, rt = 1.12f * ct - 0.94f / ct;  // [fm]
  const float B = 1.44f * Zp * Zt / (3.2f + rp + rt) - rp * rt / (rp + rt);  // Coulomb barrier [MeV]
  const float mp = static_cast<float>(Ap * kAmuMeV), mt = static_cast<float>(At * kAmuMeV);
  const float Ecm = std::sqrt(mp * mp + mt * mt + 2.0f * mt * (mp + T)) - mp - mt;
  if (B >= Ecm) return 0.0f;
  const float e = T / Ap, l = std::log10(e);
  float C;
  if (l < 1.65f) C = static_cast<float>(0.0003 * e + 0.6831275 * std::pow(l / 1.38, 3.0));
  else C = 2.0f - 10.0f / std::pow(l, 5.0f);
  const float I = At >= Ap ? (At - 2 * Zt) * Zp / (Ap * At) : (Ap - 2 * Zp) * Zt / (Ap * At);
  const float S = cp * ct / (cp + ct);
  const float R = static_cast<float>(1.1f * (cp + ct + 1.85f * S - C) + I + 0.276 * std::pow(Ecm, -1.0 / 3.0) * S);
  return static_cast<float>(10.0 * kPi * R * R * (1.0 - B / Ecm));
}

float sigR_brix(float T, float Ap, float Zp, float At, float Zt) {
  const float e = T / 12.0f;
  if (static_cast<int>(At) == 1) return sigR_CH(e);
  const float d = sigR_Shen_Sihver(T, Ap, Zp, At, Zt);
  if (d <= 0.0f) return 0.0f;
  // Shen-Sihver for carbon on carbon, with its constants folded in.
  const double Ecc = std::sqrt((T + 11177.9287) * 2 * 11177.9287 + 249892176.0) - 11177.9287 - 11177.9287;
  if (Ecc <= 5.8286247) return 0.0f;
  const double l = std::log10(static_cast<double>(e));
  const double C = l < 1.65 ? 0.0003 * e + 0.6831275 * std::pow(l / 1.38, 3.0) : 2.0 - 10.0 / std::pow(l, 5.0);
  const double R = (2.1177213 - C) * 1.1 + 5.0367427 +
                   0.276 * std::pow(Ecc, -1.0 / 3.0) * 2.289428472518921 * 2.289428472518921 / 4.578856945037842;
  const double scc = 10.0 * kPi * R * R * (1.0 - 5.8286247 / Ecc);
  if (scc <= 0.0) return 0.0f;
  return static_cast<float>(d * sigR_CC(e) / scc);
}

namespace {
// Mass cross section [cm2/g] of element j of material imat for the particle.
inline float elementMassXsec(int imat, int j, int iray, float T) {
  float sigma = 0.0f;
  if (iray == kCARBON12) {
    sigma = sigR_brix(T, 12, 6, matManager.getMat_El_A(imat, j), matManager.getMat_El_Z(imat, j));
  } else if (iray == kPROTON) {
    sigma = protonXsec(matManager.getMat_El_UID(imat, j), matManager.getMat_El_A(imat, j), T);
  }
  return matManager.getMat_El_w(imat, j) * (sigma * kMbToCm2PerMol) / matManager.getMat_El_amu(imat, j);
}
}  // namespace

float Sigrho_tot_inel(Step& step, int* uid) {
  const int imat = step.imatA;
  const int iray = step.iray;
  const float T = static_cast<float>(step.A.T);
  return sumOverElements(step, uid, [&](int j) { return elementMassXsec(imat, j, iray, T); });
}

void checkSigmaR_C12() {
  std::ofstream out("sigmaR_C12.dat");
  out << "# Eu CH CC CN CAl CP CS CCa CFe CH(28/12)\n# MeV mb mb mb mb mb mb mb mb mb\n";
  const float targets[7][2] = {{12, 6}, {14, 7}, {27, 13}, {31, 15}, {32, 16}, {40, 20}, {56, 26}};
  for (int j = 0; j <= 1000; ++j) {
    const float Eu = static_cast<float>(std::pow(10.0, 0.005 * j - 1.0));
    out << Eu << "\t" << sigR_CH(Eu);
    for (const auto& t : targets) out << "\t" << sigR_brix(12 * Eu, 12, 6, t[0], t[1]);
    out << "\t" << sigR_CH(28 * Eu / 12) << "\n";
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "Error: cannot write sigmaR_C12.dat\n");
    endProcess(kExitError, true);
  }
  endProcess(kExitSuccess, true);
}

}  // namespace brix
