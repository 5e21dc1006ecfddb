#pragma once
// Molière's multiple Coulomb scattering distribution of protons in water, computed numerically.
//
// Theory: G. Molière, Z. Naturforsch. 3a (1948) 78 (small-angle transport solution and screening angle);
// H.A. Bethe, Phys. Rev. 89 (1953) 1256 (the same in Bessel-transform form, the compound rule and the
// expansion f0 + f1/B + f2/B^2); parameters as collected by B. Gottschalk et al., Nucl. Instr. Meth. B74
// (1993) 467. For a layer of areal thickness t of element k (mass fraction w, charge Z, mass number A)
// crossed by a proton of momentum p and velocity beta (pv = p beta, MeV):
//   chi_c^2 = 4 pi N_A (r_e m_e c^2)^2 w Z (Z+1) / A  t / (pv)^2         (0.1569 MeV^2 cm^2/g)
//   chi_a^2 = chi_0^2 (1.13 + 3.76 alpha^2),  chi_0 = hbar c Z^(1/3) / (0.88534 a_0 p),  alpha = Z/(137 beta)
// (Z(Z+1) counts scattering on the atomic electrons with the same screening). The space-angle
// distribution, per theta dtheta and per unit of the total chi_c, is the Hankel transform
//   f(x) = Int_0^inf y J0(x y) exp(-sum_k Omega_k (1 - y a_k K1(y a_k))) dy,  x = theta / chi_c,
// with Omega_k = chi_c,k^2 / chi_a,k^2 (mean number of collisions) and a_k = chi_a,k / chi_c: the
// solution for a screened Rutherford single-scattering law. Expanding the exponent for small y a_k gives
// Molière's exp(-(y^2/4)(b - ln(y^2/4))) with e^b = chi_c^2 / (1.167 chi_a^2), hence Bethe's expansion
// for thick layers; the unexpanded form used here also holds for layers of a few collisions, where the
// expansion fails (b < 1 has no B). Valid for small angles (theta << 1 rad) and no energy loss in the
// layer: the width is that of the energy at the layer's entrance. A fraction exp(-Omega) of the protons
// is not scattered at all; the distribution function below includes it at theta = 0.

#include <vector>

namespace brix::mcs_gen {

// One element of the target at the layer's energy and thickness.
struct MoliereElement {
  double omega = 0.0;  // mean number of collisions Omega_k
  double a = 0.0;      // screening angle over the total chi_c
};

struct MoliereLayer {
  double kineticEnergy = 0.0;  // [MeV]
  double thickness = 0.0;      // [g/cm2]
  double pv = 0.0;             // momentum times velocity [MeV]
  double beta2 = 0.0;
  double chiC = 0.0;           // total characteristic angle [rad]
  double chiA = 0.0;           // screening angle of the compound (Bethe's rule: ln chi_a^2 weighted by chi_c,k^2) [rad]
  double omega = 0.0;          // total mean number of collisions
  double b = 0.0;              // ln(chi_c^2 / (1.167 chi_a^2))
  double B = 0.0;              // root of B - ln B = b (0 when b < 1: no root)
  std::vector<MoliereElement> elements;
};

// Layer of liquid water (H mass fraction 0.111894, O 0.888106) for a proton of kinetic energy T [MeV]
// and areal thickness t [g/cm2].
MoliereLayer waterLayer(double kineticEnergy, double thickness);

// Molière's reduced width parameter: the root B >= 1 of B - ln B = b; 0 for b < 1.
double moliereB(double b);

// Distribution function of the space angle in units of chi_c: C(x) = P(theta <= x chi_c), including the
// unscattered fraction, at each of the given x (ascending not required). Absolute accuracy about 1e-9
// for x <= xMax = 150.
std::vector<double> moliereDistribution(const MoliereLayer& layer, const std::vector<double>& x);

// Density per unit solid angle in units of chi_c^-2, F(x) = f(x)/(2 pi) with f per x dx, excluding
// the unscattered fraction (a delta at 0).
std::vector<double> moliereSolidAngleDensity(const MoliereLayer& layer, const std::vector<double>& x);

// Bethe's expansion (f0 + f1/B + f2/B^2)(theta') per theta' dtheta' with theta' = x / sqrt(B): for checks.
double betheExpansionDensity(double B, double reducedAngle);

}  // namespace brix::mcs_gen
