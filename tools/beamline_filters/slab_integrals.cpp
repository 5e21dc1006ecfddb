#include "slab_integrals.h"

#include <algorithm>
#include <cmath>

#include "proton_nuclear_tables.h"
#include "stopping_power/electronic_stopping.h"

namespace brix::beamline {

namespace {

constexpr double kEmin = 1.1e-3;        // [MeV] just above the model's lowest 1 keV/u; the range below is ~1e-5 g/cm2
constexpr double kEmax = 400.0;         // [MeV]
constexpr int kStepsPerDecade = 2000;   // fine enough for 1e-6 relative accuracy of the ranges
constexpr double kElectronMass = 0.51099891;   // [MeV]
constexpr double kClassicalRadius = 2.8179403e-13;  // [cm]
constexpr double kAvogadro = 6.02214179e23;  // [1/mol]
constexpr double kMassH = 1.00794, kMassO = 15.9994;  // [g/mol]
constexpr double kFractionH = 0.111894, kFractionO = 0.888106;

const StoppingMedium& water() {
  static const StoppingMedium m{{{1, kFractionH}, {8, kFractionO}}, 75.0, 1.0, false};
  return m;
}

double betaSquared(double E) {
  const double g = 1.0 + E / kProtonMass;
  return 1.0 - 1.0 / (g * g);
}

// Bohr's energy-straggling variance per g/cm2 [MeV2 cm2/g].
double bohrOmega2(double E) {
  const double zOverA = kFractionH * 1.0 / kMassH + kFractionO * 8.0 / kMassO;
  const double b2 = betaSquared(E);
  const double k = 4.0 * M_PI * kClassicalRadius * kClassicalRadius * kElectronMass * kElectronMass * kAvogadro;
  return k * zOverA * (1.0 - b2 / 2.0) / (1.0 - b2);
}

// Differential Highland scattering power without the log factor [rad2 cm2/g].
double scatteringPower(double E) {
  const double pv = E * (E + 2 * kProtonMass) / (E + kProtonMass);
  return (13.6 / pv) * (13.6 / pv) / kSlabWaterRadiationLength;
}

WaterSlabIntegrals lerp(const WaterSlabIntegrals& a, const WaterSlabIntegrals& b, double f) {
  auto mix = [f](double x, double y) { return x + f * (y - x); };
  return {mix(a.E, b.E), mix(a.S, b.S), mix(a.R, b.R), mix(a.Sig, b.Sig),
          mix(a.J0, b.J0), mix(a.J1, b.J1), mix(a.J2, b.J2), mix(a.Nnuc, b.Nnuc)};
}

}  // namespace

double waterProtonStoppingPower(double E) {
  return electronicMassStoppingPower(water(), E * kAmu / kProtonMass, 1);
}

double waterProtonNuclearAttenuation(double E) {
  const nucdata::ProtonTarget& oxygen = nucdata::protonTarget("O16");
  // Below the table's first energy the Coulomb barrier leaves no nonelastic channel worth counting.
  if (E < oxygen.firstEnergy) return 0.0;
  const double sigma = nucdata::protonNonelasticTableCurve(oxygen, E);  // [mb]
  return kFractionO * kAvogadro / kMassO * sigma * 1e-27;
}

WaterSlabIntegralTable::WaterSlabIntegralTable() {
  const int n = static_cast<int>(std::ceil(std::log10(kEmax / kEmin) * kStepsPerDecade));
  const double h = std::log(kEmax / kEmin) / n;
  rows_.resize(static_cast<std::size_t>(n) + 1);
  // Integrands in ln E (dE = E dlnE), trapezoids; R first, since J1 and J2 need it.
  auto point = [](double E) {
    WaterSlabIntegrals p;
    p.E = E;
    p.S = waterProtonStoppingPower(E);
    return p;
  };
  rows_[0] = point(kEmin);
  rows_[0].R = kEmin / rows_[0].S;  // S rises as sqrt(E) below 1 keV-scale energies: R ~ 2E/S; kept as E/S
  for (int i = 1; i <= n; ++i) {
    WaterSlabIntegrals& a = rows_[static_cast<std::size_t>(i) - 1];
    WaterSlabIntegrals b = point(kEmin * std::exp(h * i));
    auto trap = [&](auto f) { return 0.5 * h * (f(a) * a.E + f(b) * b.E); };
    b.R = a.R + trap([](const WaterSlabIntegrals& p) { return 1.0 / p.S; });
    b.Sig = a.Sig + trap([](const WaterSlabIntegrals& p) { return bohrOmega2(p.E) / (p.S * p.S * p.S); });
    b.J0 = a.J0 + trap([](const WaterSlabIntegrals& p) { return scatteringPower(p.E) / p.S; });
    b.J1 = a.J1 + trap([](const WaterSlabIntegrals& p) { return p.R * scatteringPower(p.E) / p.S; });
    b.J2 = a.J2 + trap([](const WaterSlabIntegrals& p) { return p.R * p.R * scatteringPower(p.E) / p.S; });
    b.Nnuc = a.Nnuc + trap([](const WaterSlabIntegrals& p) { return waterProtonNuclearAttenuation(p.E) / p.S; });
    rows_[static_cast<std::size_t>(i)] = b;
  }
}

WaterSlabIntegrals WaterSlabIntegralTable::at(double E) const {
  if (E <= rows_.front().E) return rows_.front();
  if (E >= rows_.back().E) return rows_.back();
  const auto it = std::upper_bound(rows_.begin(), rows_.end(), E,
                                   [](double e, const WaterSlabIntegrals& r) { return e < r.E; });
  const WaterSlabIntegrals& b = *it;
  const WaterSlabIntegrals& a = *(it - 1);
  WaterSlabIntegrals r = lerp(a, b, std::log(E / a.E) / std::log(b.E / a.E));
  r.E = E;
  r.S = waterProtonStoppingPower(E);
  return r;
}

WaterSlabIntegrals WaterSlabIntegralTable::atRange(double R) const {
  if (R <= rows_.front().R) return rows_.front();
  if (R >= rows_.back().R) return rows_.back();
  const auto it = std::upper_bound(rows_.begin(), rows_.end(), R,
                                   [](double x, const WaterSlabIntegrals& r) { return x < r.R; });
  const WaterSlabIntegrals& b = *it;
  const WaterSlabIntegrals& a = *(it - 1);
  // Between two fine-grid points R is nearly linear in ln E.
  const double f = (R - a.R) / (b.R - a.R);
  return at(a.E * std::pow(b.E / a.E, f));
}

WaterSlabTransfer WaterSlabIntegralTable::transfer(double E, double L) const {
  const WaterSlabIntegrals in = at(E);
  if (!(in.R > L)) return {};
  return waterSlabTransfer(in, atRange(in.R - L), L);
}

}  // namespace brix::beamline
