// A quick estimate of a composition's proton mass stopping power relative to water's, for checks of what
// the input gives (a calibration row's RMSP): the Bethe formula with the elements' mean excitation
// energies combined by Bragg additivity, without shell, density, Barkas or Bloch corrections. At 100 MeV it
// agrees with the full model of the stopping-power generator (tools/stopping_power) within 2 %: water from
// its elements 1.011, adipose tissue 1.026 (1.026), cortical bone 0.891 (0.891), aluminium 0.780 (0.779),
// copper 0.669 (0.667), tungsten 0.513 (0.507), lead 0.495 (0.485), the full model's in brackets. A check
// that flags departures from water of more than 5 % tells such rows from water-like ones. Header only, no
// dependencies.
#pragma once

#include <cmath>
#include <vector>

#include "materials/element_excitation_energy.h"

namespace brix {

//! One element of a composition: atomic number, relative atomic mass [g/mol] and mass fraction (any
//! positive scale: the fractions are normalised to their sum).
struct ElementShare {
  double Z = 0;
  double A = 0;
  double w = 0;
};

//! Bethe mass stopping power [MeV cm2/g] of a proton of kinetic energy T [MeV] in the composition, its mean
//! excitation energy from the elements' (ln I weighted by electrons), or meanI [eV] when positive. 0 for a
//! composition without an element of positive fraction.
inline double betheProtonMassStoppingPower(const std::vector<ElementShare>& elements, double T, double meanI = 0) {
  constexpr double kK = 0.307075;          // 4 pi N_A r_e^2 m_e c^2 [MeV cm2/mol] (PDG)
  constexpr double kMe = 0.51099895;       // electron mass [MeV]
  constexpr double kMp = 938.272088;       // proton mass [MeV]
  double sumW = 0, zOverA = 0, lnI = 0;
  for (const ElementShare& e : elements) {
    if (!(e.w > 0) || !(e.Z >= 1) || !(e.A > 0)) continue;
    sumW += e.w;
    zOverA += e.w * e.Z / e.A;
    lnI += e.w * e.Z / e.A * std::log(elementMeanExcitationEnergy(static_cast<int>(e.Z + 0.5)));
  }
  if (!(sumW > 0) || !(zOverA > 0)) return 0;
  lnI = meanI > 0 ? std::log(meanI) : lnI / zOverA;
  zOverA /= sumW;
  const double gamma = 1 + T / kMp;
  const double beta2 = 1 - 1 / (gamma * gamma);
  const double r = kMe / kMp;
  const double tmax = 2 * kMe * beta2 * gamma * gamma / (1 + 2 * gamma * r + r * r);  // [MeV]
  const double logTerm = 0.5 * std::log(2 * kMe * beta2 * gamma * gamma * tmax * 1e12) - lnI;  // energies in eV
  return kK * zOverA / beta2 * (logTerm - beta2);
}

//! The composition's mass stopping power over liquid water's (H 11.19 %, O 88.81 %, I = 75 eV) for a
//! proton of 100 MeV, the energy of the engine's relative stopping powers.
inline double massStoppingPowerRelativeToWater(const std::vector<ElementShare>& elements) {
  static const double water =
      betheProtonMassStoppingPower({{1, 1.00794, 0.111894}, {8, 15.9994, 0.888106}}, 100.0, 75.0);
  return betheProtonMassStoppingPower(elements, 100.0) / water;
}

}  // namespace brix
