// Electronic stopping power of light ions from published physics.
//
// Sources:
//  [1] H. Bethe, Ann. Phys. 5 (1930) 325; relativistic form with Tmax and the corrections as written in
//      ICRU Report 49, "Stopping Powers and Ranges for Protons and Alpha Particles" (1993), ch. 2:
//      S/rho = K (Z/A) z^2 / beta^2 [ 1/2 ln(2 m c^2 beta^2 gamma^2 Tmax / I^2) - beta^2 - delta/2 - C/Z
//              + z L1 + z^2 L2 ],  K = 4 pi N_A r_e^2 m_e c^2 = 0.307075 MeV cm2/mol.
//  [2] Shell correction: W.H. Barkas and M.J. Berger, NAS-NRC Publ. 1133 (1964) 103, empirical formula
//      C(I, eta) valid for eta = beta*gamma >= 0.13 (also W.R. Leo, Techniques for Nuclear and Particle
//      Physics Experiments, 2nd ed., eq. 2.33); for compounds the per-electron corrections of the elements
//      (with their ICRU 37 I-values) are averaged over the electrons (Bragg additivity).
//  [3] Barkas (z^3) term: the high-velocity polarisation result of J. Lindhard, Nucl. Instrum. Methods 132
//      (1976) 1 (see also P. Sigmund, Particle Penetration and Radiation Effects, Springer 2006, ch. 6),
//      L1 = (3 pi / 2) (e^2 w / m v^3) ln(2 m v^2 / hbar w) = (3 pi/2) alpha (hbar w / m c^2) / beta^3
//      ln(2 m c^2 beta^2 gamma^2 / hbar w), with hbar w the element's I-value; averaged over the electrons.
//      It holds at high velocity only, which is where the Bethe regime uses it.
//  [4] Bloch (z^4) term: F. Bloch, Ann. Phys. 16 (1933) 285, L2 = -y^2 sum_n 1/(n (n^2 + y^2)),
//      y = z alpha / beta.
//  [5] Density effect: R.M. Sternheimer and R.F. Peierls, Phys. Rev. B 3 (1971) 3681, general formula
//      with Cbar = 1 + 2 ln(I / h nu_p), h nu_p = 28.816 sqrt(rho Z/A) eV, and their X0, X1 rules for
//      condensed media and gases; the exponent m makes delta continuous in slope at X0 (see
//      prepareStoppingMedium).
//  [6] Low-energy protons: H.H. Andersen and J.F. Ziegler, Hydrogen Stopping Powers and Ranges in All
//      Elements (Pergamon, 1977), coefficients as adopted in ICRU Report 49: 1/S = 1/Slow + 1/Shigh,
//      Slow = A2 T^0.45, Shigh = (A3/T) ln(1 + A4/T + A5 T), T in keV; valid 10 keV to 1 MeV. The fit's
//      own velocity-proportional branch below 10 keV (A1 T^0.5) is not used: extending the smooth form
//      keeps the logarithmic derivative continuous and stays within a few per cent of it down to 1 keV
//      for most elements (13 % above it at 1 keV for the liquid-water fit of [10]). The fits of H, N, O, F
//      and the noble gases rest on gas-target data; the others on solids.
//      Elements without fit coefficients (Z > 30) use the same form with Shigh from the non-relativistic
//      Bethe asymptote (A3 = 239.2 Z2, A4 = 0, A5 = 2.178/I) and Slow from the Lindhard-Scharff
//      velocity-proportional stopping, 8 pi e^2 a0 Z2 / (1 + Z2^(2/3))^(3/2) v/v0 (J. Lindhard, M. Scharff,
//      Phys. Rev. 124 (1961) 128), the Varelas-Biersack interpolation (Nucl. Instrum. Methods 79 (1970) 213).
//      This fallback is coarse: for the elements that do have fits it agrees with them within 3 % at 1 MeV
//      but lies 25-50 % below them under 0.3 MeV; heavier elements matter in tissues only as traces.
//  [7] Helium effective charge: J.F. Ziegler, J.P. Biersack, U. Littmark, The Stopping and Range of Ions in
//      Solids (Pergamon, 1985): gamma^2 = [1 - exp(-sum_i C_i (ln E)^i)] [1 + (0.007 + 0.00005 Z2)
//      exp(-(7.6 - ln E)^2)]^2, E in keV/u, C = 0.2865, 0.1266, -0.001429, 0.02402, -0.01135, 0.001475.
//  [8] Effective charge for z >= 3: W.H. Barkas, Nuclear Research Emulsions (Academic Press, 1963),
//      z_eff = z [1 - exp(-125 beta z^(-2/3))].
//  [9] Bragg additivity of mass stopping powers for the low-energy regime (W.H. Bragg, R. Kleeman,
//      Phil. Mag. 10 (1905) 318), with the condensed-phase correction [10]; in the Bethe regime the
//      medium's own I-value and <Z/A> are used.
// The Bethe regime starts at 8 MeV/u (the validity of [2]); the low-energy regime ends at 1 MeV/u (that of
// [6]); between them a quintic Hermite interpolation in (ln E, ln S) matches value, slope and curvature of
// both regimes, so the logarithmic derivative is smooth through the join.
//  [10] Physical state and chemical binding (details in condensed_phase_stopping.h): ICRU Report 49 (1993)
//      liquid-water fit of the proton electronic stopping (the low-energy basis of NIST PSTAR for water,
//      I = 75 eV); D.I. Thwaites, Radiat. Res. 95 (1983) 495 on the deviations from Bragg additivity. In
//      condensed media the gas-phase H, N, O and F fits of [6] are multiplied by the liquid-water factor
//      S_water fit / S_Bragg(H2O), in full below 0.15 MeV/u, faded to none at 1 MeV/u; liquid water thus
//      follows the ICRU 49 fit there (maximum 824 MeV cm2/g, where the gas-phase sum gave 958).
//  [11] Reference values of the tests: NIST PSTAR and ASTAR (M.J. Berger, J.S. Coursey, M.A. Zucker,
//      J. Chang, NIST Standard Reference Database 124), which tabulate ICRU Report 49.
// Not included: nuclear stopping, the Lindhard-Sorensen and Mott corrections for heavy ions (below 1 % for
// z <= 8 under 1 GeV/u), compound-specific (core-and-bond) binding effects beyond the phase correction [10].
#include "stopping_power/stopping_power_model.h"

#include "stopping_power/condensed_phase_stopping.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace brix {

namespace {

constexpr double kK = 0.307075;                // 4 pi N_A r_e^2 m_e c^2 [MeV cm2/mol]
constexpr double kElectronMass = 0.510998918;  // m_e c^2 [MeV]
constexpr double kAmu = 931.494028;            // atomic mass unit [MeV]
constexpr double kProtonMass = 938.272029;     // [MeV]
constexpr double kAlpha = 1.0 / 137.035999;    // fine-structure constant
constexpr double kAvogadro = 6.02214179e23;    // [1/mol]
constexpr double kLn10 = 2.302585092994046;

struct Kinematics {
  double gamma, beta2, beta, eta;
};

Kinematics kinematics(double energyPerU) {
  Kinematics k{};
  k.gamma = 1.0 + energyPerU / kAmu;
  k.beta2 = 1.0 - 1.0 / (k.gamma * k.gamma);
  k.beta = std::sqrt(k.beta2);
  k.eta = k.beta * k.gamma;
  return k;
}

void checkArguments(double energyPerU, int z) {
  if (z < 1 || z > 8)
    throw std::invalid_argument("stopping power: charge number " + std::to_string(z) + " outside 1..8");
  if (!(energyPerU >= kStoppingMinEnergy * (1 - 1e-12) && energyPerU <= kStoppingMaxEnergy * (1 + 1e-12)))
    throw std::invalid_argument("stopping power: energy " + std::to_string(energyPerU) +
                                " MeV/u outside the model's range 0.001 to 10000 MeV/u");
}

// ln S of the low-energy regime and of the Bethe regime as functions of x = ln E.
double lnLow(const PreparedMedium& m, double x, int z) { return std::log(lowEnergyMassStoppingPower(m, std::exp(x), z)); }
double lnHigh(const PreparedMedium& m, double x, int z) { return std::log(betheMassStoppingPower(m, std::exp(x), z)); }

struct JetValue {
  double f, d1, d2;  // value, first and second derivative in x
};

template <class F>
JetValue jet(F f, double x) {
  const double h = 1e-3;
  const double fm = f(x - h), f0 = f(x), fp = f(x + h);
  return {f0, (fp - fm) / (2 * h), (fp - 2 * f0 + fm) / (h * h)};
}

}  // namespace

PreparedMedium prepareStoppingMedium(const StoppingMedium& medium) {
  if (medium.composition.empty()) throw std::invalid_argument("stopping power: the medium has no elements");
  if (!(medium.Ipot > 0)) throw std::invalid_argument("stopping power: mean excitation energy must be > 0 eV");
  if (!(medium.density > 0)) throw std::invalid_argument("stopping power: density must be > 0 g/cm3");
  PreparedMedium m;
  double sum = 0;
  for (const auto& ef : medium.composition) {
    if (!(ef.massFraction >= 0) || !std::isfinite(ef.massFraction))
      throw std::invalid_argument("stopping power: mass fraction of Z = " + std::to_string(ef.Z) +
                                  " must be finite and >= 0");
    m.elements.push_back(&stoppingElement(ef.Z));
    m.massFractions.push_back(ef.massFraction);
    sum += ef.massFraction;
  }
  if (!(sum > 0)) throw std::invalid_argument("stopping power: mass fractions sum to 0");
  for (auto& w : m.massFractions) w /= sum;
  for (size_t i = 0; i < m.elements.size(); ++i) m.ZoverA += m.massFractions[i] * m.elements[i]->Z / m.elements[i]->atomicWeight;
  for (size_t i = 0; i < m.elements.size(); ++i)
    m.electronShares.push_back(m.massFractions[i] * m.elements[i]->Z / m.elements[i]->atomicWeight / m.ZoverA);
  m.Ipot = medium.Ipot;
  m.density = medium.density;

  // Sternheimer-Peierls parameters [5].
  const double plasmaEnergy = 28.816 * std::sqrt(m.density * m.ZoverA);  // [eV]
  m.Cbar = 1.0 + 2.0 * std::log(m.Ipot / plasmaEnergy);
  if (medium.isGas) {
    if (m.Cbar < 10.0) { m.X0 = 1.6; m.X1 = 4.0; }
    else if (m.Cbar < 10.5) { m.X0 = 1.7; m.X1 = 4.0; }
    else if (m.Cbar < 11.0) { m.X0 = 1.8; m.X1 = 4.0; }
    else if (m.Cbar < 11.5) { m.X0 = 1.9; m.X1 = 4.0; }
    else if (m.Cbar < 12.25) { m.X0 = 2.0; m.X1 = 4.0; }
    else if (m.Cbar < 13.804) { m.X0 = 2.0; m.X1 = 5.0; }
    else { m.X0 = 0.326 * m.Cbar - 2.5; m.X1 = 5.0; }
  } else if (m.Ipot < 100.0) {
    m.X1 = 2.0;
    m.X0 = m.Cbar < 3.681 ? 0.2 : 0.326 * m.Cbar - 1.0;
  } else {
    m.X1 = 3.0;
    m.X0 = m.Cbar < 5.215 ? 0.2 : 0.326 * m.Cbar - 1.5;
  }
  // Exponent m chosen so that delta meets zero at X0 with zero slope (value and slope continuous): with the
  // fixed m = 3 of [5] delta has a corner at X0, a kink of the stopping power near 0.8 GeV/u. The fitted
  // exponents of Sternheimer, Berger and Seltzer (At. Data Nucl. Data Tables 30 (1984) 261) lie near this
  // value (water 3.48 against 3.21 here, aluminium 3.63 against 3.89).
  // Kept within [2, 6] for unusual media (very dense with a low I), where the value stays continuous.
  const double rise = m.Cbar - 2.0 * kLn10 * m.X0;
  m.m = rise > 0 ? std::clamp(2.0 * kLn10 * (m.X1 - m.X0) / rise, 2.0, 6.0) : 3.0;
  m.a = (m.Cbar - 2.0 * kLn10 * m.X0) / std::pow(m.X1 - m.X0, m.m);

  // I-value correction of the additive low-energy regime [9]: the element fits carry the elements' own
  // I-values, whose electron-weighted logarithmic mean I_add generally differs from the medium's I (water:
  // 69 vs 75 eV). At the end of the regime the sum is scaled by the ratio of the Bethe stopping numbers
  // ln(2 m c^2 beta^2 gamma^2 / I) - beta^2 with the medium's I and with I_add, so that the medium's I
  // governs both regimes at the join. Towards low energies, where the measured fits and the condensed-phase
  // correction [10] govern and the Bethe stopping number means nothing, the factor fades to 1 with the
  // weight of [10] (see lowEnergyMassStoppingPower).
  double lnIadd = 0;
  for (size_t i = 0; i < m.elements.size(); ++i) lnIadd += m.electronShares[i] * std::log(m.elements[i]->Ipot);
  const Kinematics k = kinematics(kLowEnergyRegionEnd);
  const double arg = 2.0 * kElectronMass * 1e6 * k.eta * k.eta;  // [eV]
  m.lowEnergyScale = (std::log(arg / m.Ipot) - k.beta2) / (std::log(arg) - lnIadd - k.beta2);
  for (const StoppingElement* e : m.elements) m.condensedPhase.push_back(!medium.isGas && hasGasPhaseLowEnergyFit(e->Z));
  return m;
}

double densityEffectDelta(const PreparedMedium& m, double eta) {
  const double X = std::log10(eta);
  if (X < m.X0) return 0.0;
  const double d = 2.0 * kLn10 * X - m.Cbar;
  if (X < m.X1) return d + m.a * std::pow(m.X1 - X, m.m);
  return d;
}

double shellCorrectionBarkasBerger(double Ipot, double eta) {
  const double e2 = 1.0 / (eta * eta), e4 = e2 * e2, e6 = e4 * e2;
  return (0.422377 * e2 + 0.0304043 * e4 - 0.00038106 * e6) * 1e-6 * Ipot * Ipot +
         (3.858019 * e2 - 0.1667989 * e4 + 0.00157955 * e6) * 1e-9 * Ipot * Ipot * Ipot;
}

double barkasL1(double Ipot, double beta, double eta) {
  const double hw = Ipot * 1e-6;  // oscillator energy [MeV]
  return 1.5 * M_PI * kAlpha * hw / (kElectronMass * beta * beta * beta) *
         std::log(2.0 * kElectronMass * eta * eta / hw);
}

double blochL2(double y) {
  const double y2 = y * y;
  double sum = 0;
  constexpr int kTerms = 200;
  for (int n = 1; n <= kTerms; ++n) sum += 1.0 / (n * (static_cast<double>(n) * n + y2));
  sum += 1.0 / (2.0 * kTerms * kTerms);  // tail of the sum, ~ integral of 1/n^3
  return -y2 * sum;
}

double heliumEffectiveChargeSquaredFraction(int Z2, double energyPerU) {
  const double lnE = std::log(std::max(1.0, energyPerU * 1000.0));  // ln of E in keV/u
  static constexpr double C[6] = {0.2865, 0.1266, -0.001429, 0.02402, -0.01135, 0.001475};
  double s = 0, p = 1;
  for (double c : C) {
    s += c * p;
    p *= lnE;
  }
  const double g = 1.0 - std::exp(-std::min(30.0, s));
  const double enh = 1.0 + (0.007 + 0.00005 * Z2) * std::exp(-(7.6 - lnE) * (7.6 - lnE));
  return g * enh * enh;
}

double barkasEffectiveCharge(int z, double beta) {
  return z * (1.0 - std::exp(-125.0 * beta * std::pow(static_cast<double>(z), -2.0 / 3.0)));
}

double ionRestMass(int z) {
  static constexpr double kMassNumber[9] = {0, 1, 4, 7, 9, 11, 12, 14, 16};
  if (z == 1) return kProtonMass;
  return kMassNumber[z] * kAmu;
}

double lowEnergyProtonStoppingElement(const StoppingElement& e, double protonEnergy) {
  const double T = protonEnergy * 1000.0;  // [keV]
  double sLow, sHigh;
  if (e.hasFit) {
    sLow = e.fit.A2 * std::pow(T, 0.45);
    sHigh = e.fit.A3 / T * std::log(1.0 + e.fit.A4 / T + e.fit.A5 * T);
  } else {
    // Lindhard-Scharff for a proton: 8 pi e^2 a0 Z2 / (1 + Z2^(2/3))^(3/2) v/v0 with 8 pi e^2 a0 = 19.15 eV
    // per 1e15 atoms/cm2 and v/v0 = sqrt(T / 25.0 keV) (T per proton mass).
    sLow = 19.15 * e.Z / std::pow(1.0 + std::pow(static_cast<double>(e.Z), 2.0 / 3.0), 1.5) * std::sqrt(T / 25.0);
    sHigh = 239.2 * e.Z / T * std::log(1.0 + 2.178 * T / e.Ipot);
  }
  const double s = 1.0 / (1.0 / sLow + 1.0 / sHigh);  // [eV / (1e15 atoms/cm2)]
  return s * kAvogadro * 1e-21 / e.atomicWeight;      // [MeV cm2/g]
}

double lowEnergyMassStoppingPower(const PreparedMedium& m, double energyPerU, int z) {
  const double protonEnergy = energyPerU * kProtonMass / kAmu;
  const double zeff2 = z >= 3 ? std::pow(barkasEffectiveCharge(z, kinematics(energyPerU).beta), 2) : 1.0;
  // Condensed-phase correction [10] and I-value factor, both weighted by w: the phase factor in full and the
  // I-value factor not at all below 0.15 MeV/u, the reverse at 1 MeV/u.
  const double w = condensedPhaseWeight(energyPerU);
  const double phase = w > 0 ? 1.0 + (condensedPhaseFactor(protonEnergy) - 1.0) * w : 1.0;
  const double scale = 1.0 + (m.lowEnergyScale - 1.0) * (1.0 - w);
  double s = 0;
  for (size_t i = 0; i < m.elements.size(); ++i) {
    double si = lowEnergyProtonStoppingElement(*m.elements[i], protonEnergy);
    if (m.condensedPhase[i]) si *= phase;
    if (z == 2) si *= 4.0 * heliumEffectiveChargeSquaredFraction(m.elements[i]->Z, energyPerU);
    else if (z >= 3) si *= zeff2;
    s += m.massFractions[i] * si;
  }
  return s * scale;
}

double betheMassStoppingPower(const PreparedMedium& m, double energyPerU, int z) {
  const Kinematics k = kinematics(energyPerU);
  const double M = ionRestMass(z);
  const double ratio = kElectronMass / M;
  const double tmax = 2.0 * kElectronMass * k.eta * k.eta / (1.0 + 2.0 * k.gamma * ratio + ratio * ratio);  // [MeV]
  const double I = m.Ipot * 1e-6;                                                                           // [MeV]
  double shellOverZ = 0, l1 = 0;
  for (size_t i = 0; i < m.elements.size(); ++i) {
    const StoppingElement& e = *m.elements[i];
    shellOverZ += m.electronShares[i] * shellCorrectionBarkasBerger(e.Ipot, k.eta) / e.Z;
    l1 += m.electronShares[i] * barkasL1(e.Ipot, k.beta, k.eta);
  }
  const double zeff = z >= 3 ? barkasEffectiveCharge(z, k.beta) : static_cast<double>(z);
  const double L0 = 0.5 * std::log(2.0 * kElectronMass * k.eta * k.eta * tmax / (I * I)) - k.beta2 -
                    0.5 * densityEffectDelta(m, k.eta) - shellOverZ;
  const double L = L0 + zeff * l1 + blochL2(zeff * kAlpha / k.beta);
  return kK * m.ZoverA * zeff * zeff / k.beta2 * L;
}

double electronicMassStoppingPower(const PreparedMedium& m, double energyPerU, int z) {
  checkArguments(energyPerU, z);
  if (energyPerU <= kLowEnergyRegionEnd) return lowEnergyMassStoppingPower(m, energyPerU, z);
  if (energyPerU >= kBetheRegionStart) return betheMassStoppingPower(m, energyPerU, z);
  const double x0 = std::log(kLowEnergyRegionEnd), x1 = std::log(kBetheRegionStart), h = x1 - x0;
  const JetValue a = jet([&](double x) { return lnLow(m, x, z); }, x0);
  const JetValue b = jet([&](double x) { return lnHigh(m, x, z); }, x1);
  const double t = (std::log(energyPerU) - x0) / h, t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
  const double H0 = 1 - 10 * t3 + 15 * t4 - 6 * t5, H1 = t - 6 * t3 + 8 * t4 - 3 * t5;
  const double H2 = 0.5 * t2 - 1.5 * t3 + 1.5 * t4 - 0.5 * t5, H3 = 0.5 * t3 - t4 + 0.5 * t5;
  const double H4 = -4 * t3 + 7 * t4 - 3 * t5, H5 = 10 * t3 - 15 * t4 + 6 * t5;
  const double lnS = a.f * H0 + h * a.d1 * H1 + h * h * a.d2 * H2 + h * h * b.d2 * H3 + h * b.d1 * H4 + b.f * H5;
  return std::exp(lnS);
}

double electronicMassStoppingPower(const StoppingMedium& medium, double energyPerU, int z) {
  checkArguments(energyPerU, z);
  return electronicMassStoppingPower(prepareStoppingMedium(medium), energyPerU, z);
}

}  // namespace brix
