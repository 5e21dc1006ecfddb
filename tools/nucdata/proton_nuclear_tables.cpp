#include "proton_nuclear_tables.h"

#include "float_text.h"
#include "monotone_spline.h"
#include "physics/proton_elastic_fits.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace brix::nucdata {

namespace {

constexpr double kAmu = 931.494028;         // [MeV] atomic mass unit
constexpr double kProtonMass = 938.272013;  // [MeV]
constexpr double kPi = 3.141592653589793;

// Rows the tables must reproduce exactly (carbon at 5 and 250 MeV), except column 1 of the 5-MeV row: its
// 26868.4 mb is the elastic fit's Coulomb-like value, which only anchors the elastic scale r1 (so that column 1
// above 50 MeV stays as it was); the table holds the 50-MeV value there (kElasticHold).
const NucRow kCarbonRow5 = {5.f, 26868.4f, 75.5657f, 1.f, 0.f, 0.2026f, 0.f, 0.f, 0.f, 0.075f, 0.f};
const NucRow kCarbonRow250 = {250.f, 74.4416f, 209.48f, 1.957f, 0.249f, 0.7622f, 0.12f, 0.f, 0.0427f, 0.0184f, 0.4726f};

constexpr double kJoinEnergy = 20.0;   // [MeV] below: smooth join; above: evaluation
constexpr double kLastEnergy = 250.0;  // [MeV]

// Below this energy column 1 holds its value at it [MeV], as the engine's nuclear elastic cross sections of
// C, O and Al do (physics/nuclear_elastic_cross_sections.cpp): the fits' T^-2.1 rise below 50 MeV is the law
// of Coulomb scattering, which multiple scattering carries, not of nuclear elastic scattering.
constexpr double kElasticHold = 50.0;

// Saturating rise from 0 at 5 MeV to 1 at 250 MeV with scale lambda [MeV].
double rise(double T, double lambda) {
  double x = std::max(T - 5.0, 0.0);
  return (1.0 - std::exp(-x / lambda)) / (1.0 - std::exp(-(kLastEnergy - 5.0) / lambda));
}

double carbonElasticFit(double T);

}  // namespace

double protonElasticFit(const ProtonTarget& t, double T) {
  if (t.Z == 6) {
    if (T < 50) return 778353.92 * std::pow(T, -2.11056) - 9.6896824 * T + 839.4003;
    return protonCarbonElasticFit(T);
  }
  double o = T < 50 ? 1291592.7 * std::pow(T, -2.07092) - 9.3084023 * T + 831.142 : protonOxygenElasticFit(T);
  return t.Z == 8 ? o : o * std::pow(t.A / 16.0, 2.0 / 3.0);
}

namespace {
double carbonElasticFit(double T) { return protonElasticFit(protonTargets()[0], T); }
}  // namespace

const std::vector<ProtonTarget>& protonTargets() {
  static const std::vector<ProtonTarget> targets = {
      {"C12", 12, 6, 2.470, 7706, 37, 5.0},  {"N14", 14, 7, 2.560, 7707, 45, 5.0},
      {"O16", 16, 8, 2.700, 7708, 36, 6.0},  {"P31", 31, 15, 3.190, 7715, 45, 5.0},
      {"CA40", 40, 20, 3.480, 7720, 45, 5.0}};
  return targets;
}

const ProtonTarget& protonTarget(const std::string& name) {
  for (const auto& t : protonTargets())
    if (t.name == name) return t;
  throw std::runtime_error("unknown proton target '" + name + "'");
}

double protonNonelasticEvaluation(const ProtonTarget& t, double T) {
  // Tripathi, Cucinotta, Wilson (1996): sigma = pi r0^2 (Ap^1/3 + At^1/3 + deltaE)^2 (1 - B/Ecm).
  const double Ap = 1.0, Zp = 1.0, rmsP = 0.87;  // proton charge rms radius [fm]
  const double At = t.A, Zt = t.Z;
  const double mp = kProtonMass, mt = At * kAmu;
  const double Ecm = std::sqrt(mp * mp + mt * mt + 2.0 * mt * (mp + T)) - mp - mt;  // [MeV]
  if (Ecm <= 0) return 0.0;
  const double a = std::cbrt(Ap), b = std::cbrt(At);
  const double S = a * b / (a + b);
  const double E = T / Ap;                    // [MeV/u] lab energy per nucleon
  const double D = 2.05, T1 = 23.0;           // proton-nucleus constants
  const double CE = D * (1.0 - std::exp(-E / T1)) - 0.292 * std::exp(-E / 792.0) * std::cos(0.229 * std::pow(E, 0.453));
  const double deltaE = 1.85 * S + 0.16 * S / std::cbrt(Ecm) - CE + 0.91 * (At - 2.0 * Zt) * Zp / (At * Ap);
  const double R = 1.29 * rmsP + 1.29 * t.rmsRadius + 1.2 * (a + b) / std::cbrt(Ecm);  // [fm]
  const double B = 1.44 * Zp * Zt / R;                                                  // [MeV]
  const double r0 = 1.1;                                                                // [fm]
  const double radius = a + b + deltaE;
  const double sigma = kPi * r0 * r0 * radius * radius * (1.0 - B / Ecm) * 10.0;        // fm^2 -> mb
  return sigma > 0 ? sigma : 0.0;
}

std::vector<double> protonEnergyGrid(const ProtonTarget& t) {
  std::vector<double> e;
  for (int T = static_cast<int>(t.firstEnergy); T <= 20; ++T) e.push_back(T);
  static const double coarse21[] = {25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100,
                                    120, 140, 160, 180, 200, 210, 220, 230, 240, 250};
  static const double coarse29[] = {22, 24, 26, 28, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80,
                                    90, 100, 110, 120, 130, 140, 150, 160, 180, 200, 210, 225, 240, 250};
  if (t.rows - static_cast<int>(e.size()) == 21) e.insert(e.end(), std::begin(coarse21), std::end(coarse21));
  else e.insert(e.end(), std::begin(coarse29), std::end(coarse29));
  if (static_cast<int>(e.size()) != t.rows) throw std::logic_error("energy grid of " + t.name + " has the wrong size");
  return e;
}

namespace {

// Evaluated points [MeV, mb]: ICRU Report 63 and the Carlson (1996) compilation, read at these energies.
// Carbon ends on the fixed 250-MeV row; both curves fall monotonically to 250 MeV.
constexpr double kEvalEnergy[] = {20, 25, 30, 40, 50, 60, 70, 80, 90, 100, 120, 150, 200, 250};
constexpr double kEvalCarbon[] = {440, 380, 335, 296, 270, 253, 240, 231, 225, 220, 215, 211.5, 210.2, 209.48};
constexpr double kEvalOxygen[] = {500, 460, 430, 385, 355, 334, 318, 306, 297, 290, 285, 281, 279, 278};
constexpr double kHeavyTargetExponent = 0.75;  // sigma(A) / sigma(16O) = (A/16)^0.75 for 31P and 40Ca

double evaluatedPoint(const ProtonTarget& t, int i) {
  const double c = kEvalCarbon[i], o = kEvalOxygen[i];
  if (t.A == 12) return c;
  if (t.A == 16) return o;
  if (t.A == 14) {
    const double w = std::log(14.0 / 12.0) / std::log(16.0 / 12.0);
    return std::exp((1.0 - w) * std::log(c) + w * std::log(o));
  }
  return o * std::pow(t.A / 16.0, kHeavyTargetExponent);
}

}  // namespace

double protonNonelasticEvaluated(const ProtonTarget& t, double T) {
  std::vector<double> x, y;
  for (size_t i = 0; i < std::size(kEvalEnergy); ++i) {
    x.push_back(std::log(kEvalEnergy[i]));
    y.push_back(evaluatedPoint(t, static_cast<int>(i)));
  }
  return MonotoneSpline(std::move(x), std::move(y))(std::log(std::max(T, 1e-3)));
}

double protonNonelasticTableCurve(const ProtonTarget& t, double T) {
  const ProtonTarget& carbon = protonTargets()[0];
  if (T >= kJoinEnergy) return protonNonelasticEvaluated(t, T);
  // Low-energy join: cubic Hermite from the first energy (value, mean slope) to 20 MeV (value, slope).
  const double suppression = kCarbonRow5[2] / protonNonelasticEvaluation(carbon, 5.0);
  const double E0 = t.firstEnergy;
  const double y0 = (t.Z == 6) ? kCarbonRow5[2] : protonNonelasticEvaluation(t, E0) * suppression;
  const double y1 = protonNonelasticEvaluated(t, kJoinEnergy);
  const double h = kJoinEnergy - E0;
  const double m1 = (protonNonelasticEvaluated(t, kJoinEnergy + 0.01) - y1) / 0.01;
  const double m0 = (y1 - y0) / h;
  const double s = std::clamp((T - E0) / h, 0.0, 1.0);
  const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
  const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
  return h00 * y0 + h10 * h * m0 + h01 * y1 + h11 * h * m1;
}

std::vector<NucRow> protonNuclearTable(const ProtonTarget& t) {
  const double sA = std::cbrt(t.A / 12.0);  // multiplicity scaling with target size
  const double r1at5 = kCarbonRow5[1] / carbonElasticFit(5.0);
  const double r1at250 = kCarbonRow250[1] / carbonElasticFit(kLastEnergy);
  std::vector<NucRow> rows;
  for (double T : protonEnergyGrid(t)) {
    const double g60 = rise(T, 60.0), g80 = rise(T, 80.0), g100 = rise(T, 100.0);
    const double Tel = std::max(T, kElasticHold);
    const double r1 = r1at5 + (r1at250 - r1at5) * (Tel - 5.0) / (kLastEnergy - 5.0);
    double v[kNucCols];
    v[0] = T;
    v[1] = protonElasticFit(t, Tel) * r1;
    v[2] = protonNonelasticTableCurve(t, T);
    v[3] = 1.0 + (kCarbonRow250[3] - 1.0) * sA * g80;
    v[4] = kCarbonRow250[4] * sA * g100;
    v[5] = kCarbonRow5[5] + (kCarbonRow250[5] - kCarbonRow5[5]) * g60;
    v[6] = kCarbonRow250[6] * sA * g100;
    v[7] = 0.0;
    v[8] = kCarbonRow250[8] * sA * g100;
    v[9] = sA * (kCarbonRow5[9] + (kCarbonRow250[9] - kCarbonRow5[9]) * g100);
    v[10] = kCarbonRow250[10] * sA * g100;
    NucRow row;
    for (int c = 0; c < kNucCols; ++c) row[c] = roundTo6(v[c]);
    if (t.Z == 6 && T == 5.0) {
      const float elastic = row[1];
      row = kCarbonRow5;
      row[1] = elastic;
    }
    if (t.Z == 6 && T == kLastEnergy) row = kCarbonRow250;
    rows.push_back(row);
  }
  return rows;
}

std::string protonNuclearTableText(const std::vector<NucRow>& rows) {
  std::string s;
  for (const auto& r : rows) {
    for (int c = 0; c < kNucCols; ++c) {
      if (c) s += ' ';
      s += floatText(r[c]);
    }
    s += '\n';
  }
  return s;
}

std::vector<NucRow> parseNuclearTableText(const std::string& text, int nrows, const std::string& what) {
  std::istringstream in(text);
  std::vector<NucRow> rows(nrows);
  for (int i = 0; i < nrows; ++i)
    for (int c = 0; c < kNucCols; ++c) {
      if (!(in >> rows[i][c]))
        throw std::runtime_error(what + ": row " + std::to_string(i + 1) + ", value " + std::to_string(c + 1) +
                                 " is missing or not a number");
    }
  return rows;
}

}  // namespace brix::nucdata
