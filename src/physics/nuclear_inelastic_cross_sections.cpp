/*
 * Gives the inelastic cross sections per element of protons and carbon-12 ions, and the mass cross
 * section of the material at a step's point A. Protons read column 2 of the nuclear parameter
 * tables by interpolation in energy, and carbon-12 goes through sigR_brix. Sigrho_tot_inel hands
 * each element's mass cross section to sumOverElements. checkSigmaR_C12 writes a diagnostic table
 * and ends the run.
 */
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/fatal_error.h"
#include "core/random.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/element_sum.h"
#include "physics/nuclear_inelastic.h"
#include "physics/nuclear_inelastic_data.h"
#include "records/step.h"

namespace brix {

namespace {

constexpr float kMbToCm2PerMol = 0.00060221413f;  // Avogadro's number x 1e-27 cm2/mb

// Proton on an element of mass number A (UID for the tabulated ones) [mb].
float protonXsec(int UID, float A, float T) {
  // Hydrogen has no proton inelastic cross section, and five elements read their own table. Every
  // other element scales carbon's by (A/12)^(2/3): A = 32 by about 1.92.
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
    // These UIDs never read A, so no element lookup is made for them.
    case 7701: case 7706: case 7707: case 7708: case 7715: case 7720: return protonXsec(UID, 0.0f, T);
    default: return protonXsec(UID, matManager.getElement(UID).A, T);
  }
}

// T is the ion's total kinetic energy, not per nucleon; checkSigmaR_C12 passes 12 Eu.
float getXsecInel_C12X(int UID, float T) {
  const Element e = matManager.getElement(UID);
  return sigR_brix(T, 12, 6, e.A, e.Z);
}

float getXsecInel(int particleIndex, int UID, float T) {
  if (particleIndex == kCARBON12) return getXsecInel_C12X(UID, T);
  if (particleIndex == kPROTON) return getXsecInel_pX(UID, T);
  return 0.0f;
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
  // A worked case: 300 mb with w = 0.888 and amu = 16 gives 0.888 x 300 x 0.000602 / 16, about
  // 0.0100 cm2/g.
  return matManager.getMat_El_w(imat, j) * (sigma * kMbToCm2PerMol) / matManager.getMat_El_amu(imat, j);
}
}  // namespace

float Sigrho_tot_inel(Step& step, int* uid) {
  const int imat = step.imatA;
  const int iray = step.iray;
  const float T = static_cast<float>(step.A.T);
  return sumOverElements(step, uid, [&](int j) { return elementMassXsec(imat, j, iray, T); });
}

// Uses 1001 energies per nucleon, 200 a decade from 0.1 to 10,000 MeV/u, with columns in the
// header line's order. The run ends either way, with an error exit if the file could not be
// written.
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
