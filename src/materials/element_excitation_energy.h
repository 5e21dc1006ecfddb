// Mean excitation energies I [eV] of the elements, shared by the stopping-power generator (tools/) and the
// engine's check of calibrations against their compositions. Header only, no dependencies.
//
// Sources: ICRU Report 37 (1984), Table 4.3, recommended values for condensed media (H, N, O, F, Ne, Ar
// and Cl as ICRU 37 gives them for the gases), for Z = 1 to 30; above, the Sternheimer fit
// I/Z = 9.76 + 58.8 Z^-1.19 eV (Sternheimer, Phys. Rev. 145 (1966) 247).
#pragma once

#include <cmath>

namespace brix {

//! Mean excitation energy [eV] of the element of atomic number Z (1 or more).
inline double elementMeanExcitationEnergy(int Z) {
  static constexpr double kIcru37[31] = {0,     19.2,  41.8,  40.0,  63.7,  76.0,  78.0,  82.0,  95.0,
                                         115.0, 137.0, 149.0, 156.0, 166.0, 173.0, 173.0, 180.0, 174.0,
                                         188.0, 190.0, 191.0, 216.0, 233.0, 245.0, 257.0, 272.0, 286.0,
                                         297.0, 311.0, 322.0, 330.0};
  if (Z >= 1 && Z <= 30) return kIcru37[Z];
  return Z * (9.76 + 58.8 * std::pow(static_cast<double>(Z), -1.19));
}

}  // namespace brix
