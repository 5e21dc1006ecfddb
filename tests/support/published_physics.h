// Expected values of the physics checks, from published data and textbook theory, independent of the
// engine's transport: it only receives stopping powers as a function S(T) [MeV cm2/g] (the landed tables,
// whose agreement with PSTAR is tested on their own).
//
//   - CSDA ranges of protons in water, NIST PSTAR (ICRU 49, I = 75 eV);
//   - energy-loss straggling after Bohr, with the relativistic factor (1 - beta^2/2) / (1 - beta^2), and the
//     range straggling it gives, sigma_R^2 = int (d sigma_E^2 / dx) / S^3 dT;
//   - the depth-dose curve of a mono-energetic beam without nuclear losses: the CSDA curve S(T(z)) smeared
//     by a Gaussian range straggling (the model behind analytical Bragg-curve fits);
//   - Fermi-Eyges lateral spread with Highland's scattering power,
//     sigma^2(z) = sigma0^2 + [13.6 MeV (1 + 0.038 ln(z/X0))]^2 / X0 * int_0^z (z - z')^2 / (pv(z'))^2 dz';
//   - water-equivalent thickness of a slab from the CSDA ranges in water and in the slab;
//   - broad-field entrance dose, D = fluence x S x 1.602e-10 Gy (fluence in cm^-2, S in MeV cm2/g);
//   - the fraction of protons removed by nonelastic nuclear events before they stop, from a published
//     proton-oxygen reaction cross section along the CSDA path.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace brixtest {

using StoppingPower = std::function<double(double)>;  //!< mass stopping power S(T) [MeV cm2/g], T [MeV]

inline constexpr double kProtonMass = 938.272;    //!< [MeV]
inline constexpr double kElectronMass = 0.510999;  //!< [MeV]
inline constexpr double kMeVToGyGram = 1.602177e-10;  //!< 1 MeV per gram in Gy
inline constexpr double kWaterX0 = 36.08;          //!< radiation length of water [g/cm2]
inline constexpr double kWaterZoverA = 0.55509;    //!< [mol/g]

//! NIST PSTAR CSDA ranges of protons in liquid water, I = 75 eV [MeV, g/cm2].
struct PstarRange {
  double T, range;
};
inline constexpr PstarRange kPstarWaterRanges[] = {
    {70, 4.080}, {100, 7.718}, {150, 15.77}, {200, 25.96}, {230, 32.95}};

//! NIST PSTAR total mass stopping power of 150 MeV protons in water [MeV cm2/g].
inline constexpr double kPstarWaterS150 = 5.445;

//! The band the physics checks were first given for the fraction of 150 MeV protons that undergo a
//! nonelastic nuclear interaction before they stop in water (attributed to ICRU Report 63). No published
//! proton-oxygen reaction cross section reaches it (see waterNonelasticProbability): reported, not checked.
inline constexpr double kIcru63NonelasticLow150 = 0.17, kIcru63NonelasticHigh150 = 0.21;

//! Proton-nucleus nonelastic (reaction) cross section [mb] of a target of mass number A at kinetic energy T
//! [MeV]: the parametrisation of Letaw, Silberberg and Tsao, Astrophys. J. Suppl. 51 (1983) 271, fitted to
//! measured reaction cross sections (energy factor valid down to ~10 MeV). p + 16O: 293 mb at 100 MeV, 269 mb
//! at 150 MeV, 381 mb at 50 MeV.
inline double letawNonelasticCrossSection(double A, double T) {
  const double high = 45.0 * std::pow(A, 0.7) * (1 + 0.016 * std::sin(5.3 - 2.63 * std::log(A)));
  return high * (1 - 0.62 * std::exp(-T / 200.0) * std::sin(10.9 * std::pow(T, -0.28)));
}

//! Probability that a proton of kinetic energy T0 [MeV] has a nonelastic nuclear event before it stops, from
//! the nonelastic mass cross section kappa(T) [cm2/g] along the CSDA path of stopping power S [MeV cm2/g]:
//! 1 - exp(-int kappa(T) dT / S(T)) from Tmin (5 MeV: below, the Coulomb barrier closes the channel and
//! less than 0.04 mm of water is left). This is the fraction of primaries removed by nonelastic events; a
//! proton that scatters elastically goes on and is not counted.
inline double nonelasticProbability(const StoppingPower& S, const std::function<double(double)>& kappa, double T0,
                                    double Tmin = 5.0) {
  const int n = 2000;  // even
  const double a = std::log(Tmin), h = (std::log(T0) - a) / n;
  double s = 0;
  for (int i = 0; i <= n; ++i) {
    const double T = std::exp(a + i * h);
    s += T * kappa(T) / S(T) * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  return 1 - std::exp(-s * h / 3);
}

//! The same in water from a proton-oxygen cross section sigmaO(T) [mb]: kappa = n_O sigma_O with
//! n_O = N_A / 18.0153 oxygen nuclei per gram. Hydrogen has no nonelastic channel below the pion threshold
//! (~280 MeV).
inline double waterNonelasticProbability(const StoppingPower& S, const std::function<double(double)>& sigmaO,
                                         double T0) {
  const double perGramPerMb = 6.02214076e23 / 18.0153 * 1e-27;  // [cm2/g per mb]
  return nonelasticProbability(S, [&](double T) { return perGramPerMb * sigmaO(T); }, T0);
}

//! CSDA range [g/cm2] of a particle of kinetic energy T0 [MeV]: int dT / S, by Simpson's rule in ln T from
//! Tlow (below which the remaining range, ~T / S(T), is added as a straight estimate).
inline double csdaRange(const StoppingPower& S, double T0, double Tlow = 0.01) {
  if (T0 <= Tlow) return T0 / S(T0);
  const int n = 2000;  // even
  const double a = std::log(Tlow), h = (std::log(T0) - a) / n;
  double s = 0;
  for (int i = 0; i <= n; ++i) {
    const double T = std::exp(a + i * h);
    const double f = T / S(T);
    s += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  return s * h / 3 + Tlow / S(Tlow);
}

//! Bohr's energy-loss straggling per unit mass thickness [MeV^2 cm2/g] for charge number z at kinetic
//! energy T of a particle of mass M: 4 pi N_A r_e^2 (m_e c^2)^2 (Z/A) z^2 (1 - beta^2/2) / (1 - beta^2).
inline double bohrStragglingPower(double T, double M, double ZoverA, double z = 1) {
  const double gamma = 1 + T / M, beta2 = 1 - 1 / (gamma * gamma);
  const double K = 0.307075;  // 4 pi N_A r_e^2 m_e c^2 [MeV cm2/mol]
  return K * kElectronMass * ZoverA * z * z * (1 - 0.5 * beta2) / (1 - beta2);
}

//! Range straggling sigma [g/cm2] of a particle of energy T0 [MeV] after Bohr.
inline double bohrRangeStraggling(const StoppingPower& S, double T0, double M, double ZoverA, double z = 1) {
  const int n = 2000;
  const double a = std::log(0.01), h = (std::log(T0) - a) / n;
  double s = 0;
  for (int i = 0; i <= n; ++i) {
    const double T = std::exp(a + i * h), st = S(T);
    const double f = T * bohrStragglingPower(T, M, ZoverA, z) / (st * st * st);
    s += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  return std::sqrt(s * h / 3);
}

//! CSDA kinetic energy [MeV] at depths 0, dz, 2 dz, ... [g/cm2] of a particle entering with T0 in a medium
//! of stopping power S, down to the end of the range (the last entry is 0). Fourth-order Runge-Kutta.
inline std::vector<double> csdaEnergyAlongDepth(const StoppingPower& S, double T0, double dz) {
  std::vector<double> T{T0};
  double t = T0;
  const double Tstop = 0.05;
  while (t > Tstop) {
    auto f = [&](double e) { return -S(std::max(e, 0.01)); };
    const double k1 = f(t), k2 = f(t + 0.5 * dz * k1), k3 = f(t + 0.5 * dz * k2), k4 = f(t + dz * k3);
    t += dz * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
    T.push_back(std::max(t, 0.0));
    if (T.size() > 1000000) break;
  }
  T.back() = 0;
  return T;
}

//! Expected depth-dose curve of N0 = 1 mono-energetic particle without nuclear losses, averaged over
//! layers of thickness dz [cm] in a medium of density 1: the CSDA dose S(T(z)) smeared by a Gaussian range
//! straggling sigmaR [cm] (the particles' ranges spread, each depositing its CSDA curve up to its own
//! end point). Layers up to depth zmax. shift [cm] moves every range (to put the curve's fall-off at the
//! same place within a layer as a measured one: with layers as thick as the fall-off, a width measured
//! between layer centres depends on that place).
inline std::vector<double> stragglingBraggCurve(const StoppingPower& S, double T0, double sigmaR, double dz,
                                                double zmax, double shift = 0) {
  const double h = 0.001;  // [cm] grid of the CSDA curve
  const std::vector<double> T = csdaEnergyAlongDepth(S, T0, h);
  const double R0 = h * double(T.size() - 1);
  // Dose at depth z of a particle with range R: the stopping power at residual range R - z, which is the
  // CSDA curve at depth R0 - (R - z).
  auto csdaDose = [&](double residual) {
    if (residual <= 0) return 0.0;
    const double zz = R0 - residual;
    if (zz <= 0) return S(T0);
    const double u = zz / h;
    const std::size_t i = std::size_t(u);
    if (i + 1 >= T.size()) return S(std::max(T.back(), 0.01));
    const double e = T[i] + (T[i + 1] - T[i]) * (u - double(i));
    return S(std::max(e, 0.01));
  };
  const int nr = 81;  // range samples over +-4 sigma
  std::vector<double> w(nr), R(nr);
  double wsum = 0;
  for (int k = 0; k < nr; ++k) {
    const double x = -4.0 + 8.0 * k / (nr - 1);
    R[k] = R0 + shift + x * sigmaR;
    w[k] = std::exp(-0.5 * x * x);
    wsum += w[k];
  }
  const int nl = int(std::ceil(zmax / dz)), sub = 50;
  std::vector<double> layers(std::size_t(nl), 0.0);
  for (int l = 0; l < nl; ++l) {
    double s = 0;
    for (int m = 0; m < sub; ++m) {
      const double z = (l + (m + 0.5) / sub) * dz;
      for (int k = 0; k < nr; ++k) s += w[k] * csdaDose(R[k] - z);
    }
    layers[std::size_t(l)] = s / (sub * wsum);
  }
  return layers;
}

//! Fermi-Eyges lateral sigma [cm] at depth z [cm] in water (density 1) of a beam of initial sigma0 [cm] and
//! energy T0 [MeV] (mass M, charge number q), with Highland's scattering power (its logarithmic term taken at
//! the depth z).
inline double fermiEygesHighlandSigma(const StoppingPower& S, double T0, double z, double sigma0,
                                      double M = kProtonMass, double X0 = kWaterX0, double q = 1) {
  const double h = 0.001;
  const std::vector<double> T = csdaEnergyAlongDepth(S, T0, h);
  double a2 = 0;
  const int n = int(z / h);
  for (int i = 0; i < n && std::size_t(i) + 1 < T.size(); ++i) {
    const double zi = (i + 0.5) * h;
    const double e = 0.5 * (T[std::size_t(i)] + T[std::size_t(i) + 1]);
    if (e <= 0) break;
    const double pv = e * (e + 2 * M) / (e + M);
    a2 += (z - zi) * (z - zi) / (pv * pv) * h;
  }
  const double f = 13.6 * q * (1 + 0.038 * std::log(z / X0));
  return std::sqrt(sigma0 * sigma0 + f * f / X0 * a2);
}

//! Water-equivalent thickness [cm] of a slab of thickness t [cm], density rho and stopping power Sslab
//! traversed at energy Tin [MeV]: the water range of Tin minus the water range of the energy leaving the
//! slab (CSDA in both media).
inline double waterEquivalentThickness(const StoppingPower& Swater, const StoppingPower& Sslab, double rho,
                                       double t, double Tin) {
  const double h = 0.0005;  // [g/cm2] steps through the slab
  double e = Tin;
  const int n = int(std::lround(rho * t / h));
  for (int i = 0; i < n; ++i) {
    auto f = [&](double x) { return -Sslab(std::max(x, 0.01)); };
    const double k1 = f(e), k2 = f(e + 0.5 * h * k1), k3 = f(e + 0.5 * h * k2), k4 = f(e + h * k3);
    e += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
  }
  return csdaRange(Swater, Tin) - csdaRange(Swater, e);
}

//! Broad-field entrance dose [Gy] of fluence phi [cm^-2] with mass stopping power S [MeV cm2/g].
inline double broadFieldDose(double phi, double S) { return phi * S * kMeVToGyGram; }

}  // namespace brixtest
