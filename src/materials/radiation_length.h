// Radiation length of an element and of a mixture, from Tsai's radiation logarithms.
//
// Y.S. Tsai, "Pair production and bremsstrahlung of charged leptons", Rev. Mod. Phys. 46 (1974) 815, as the
// Review of Particle Physics (Particle Data Group), section "Passage of particles through matter", gives it:
//   1/X0 = 4 alpha r_e^2 (N_A / A) { Z^2 [L_rad - f(Z)] + Z L'_rad },  i.e.  X0 = 716.408 A / (...) [g/cm2]
// with A the atomic weight [g/mol], L_rad = ln(184.15 Z^-1/3) and L'_rad = ln(1194 Z^-2/3) (Tsai's own values
// for H, He, Li and Be), and the Coulomb correction f(Z) = a^2 [1/(1 + a^2) + 0.20206 - 0.0369 a^2 +
// 0.0083 a^4 - 0.002 a^6], a = alpha Z. For a compound or mixture 1/X0 = sum_j w_j / X0_j (Bragg's rule with
// the mass fractions w_j). Tsai's formula reproduces the PDG table: water 36.08, air 36.62, aluminium
// 24.01, lead 6.37 g/cm2.
//
// Header only, depending on nothing: the generator of the built-in HU calibration (tools/hu_calibration)
// writes its radiation lengths with the same formula.
#pragma once

#include <cmath>

namespace brix {

//! Radiation length [g/cm2] of the element of atomic number Z (1 or more) and atomic weight A [g/mol].
inline double elementRadiationLength(int Z, double A) {
  constexpr double kFineStructure = 1.0 / 137.035999;
  // Tsai's own L_rad and L'_rad for the lightest elements, where the Thomas-Fermi model does not hold.
  constexpr double kLightest[4][2] = {{5.31, 6.144}, {4.79, 5.621}, {4.74, 5.805}, {4.71, 5.924}};
  const double lrad = Z <= 4 ? kLightest[Z - 1][0] : std::log(184.15 * std::pow(double(Z), -1.0 / 3.0));
  const double lradPrime = Z <= 4 ? kLightest[Z - 1][1] : std::log(1194.0 * std::pow(double(Z), -2.0 / 3.0));
  const double a2 = (kFineStructure * Z) * (kFineStructure * Z);
  const double f = a2 * (1.0 / (1.0 + a2) + 0.20206 - 0.0369 * a2 + 0.0083 * a2 * a2 - 0.002 * a2 * a2 * a2);
  const double z = Z;
  return 716.408 * A / (z * z * (lrad - f) + z * lradPrime);
}

}  // namespace brix
