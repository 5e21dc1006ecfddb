// Stoichiometric CT calibration: see hu_calibration.h for the sources.
#include "hu_calibration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "materials/radiation_length.h"
#include "core/atomic_file.h"
#include "stopping_power/electronic_stopping.h"

namespace brix {

const std::array<const char*, kCalibrationElements> kCalibrationElementSymbols = {
    "H", "C", "N", "O", "Na", "Mg", "P", "S", "Cl", "Ar", "K", "Ca"};

namespace {

/// What the calibration needs of an element.
struct CalibrationElement {
  int Z;
  double atomicWeight;  //!< IUPAC standard atomic weight [g/mol]
  double iCondensed;    //!< I-value of the atom bound in a condensed compound (ICRU 37) [eV]
  double iGas;          //!< I-value of the atom bound in a gaseous compound (ICRU 37) [eV]
};

// ICRU Report 37, table 2.11: H, C, N, O, Cl explicitly; other elements in condensed compounds 1.13 times
// the elemental value (Na 149, Mg 156, P 173, S 180, K 190, Ca 191 eV), in gases the elemental value.
constexpr std::array<CalibrationElement, kCalibrationElements> kElements = {{
    {1, 1.008, 19.2, 19.2},
    {6, 12.011, 81.0, 70.0},
    {7, 14.007, 82.0, 82.0},
    {8, 15.999, 106.0, 97.0},
    {11, 22.98977, 1.13 * 149.0, 149.0},
    {12, 24.305, 1.13 * 156.0, 156.0},
    {15, 30.973762, 1.13 * 173.0, 173.0},
    {16, 32.06, 1.13 * 180.0, 180.0},
    {17, 35.45, 180.0, 180.0},
    {18, 39.948, 1.13 * 188.0, 188.0},
    {19, 39.0983, 1.13 * 190.0, 190.0},
    {20, 40.078, 1.13 * 191.0, 191.0},
}};

// Schneider, Bortfeld, Schlegel (2000), table 6: mass fractions [%] of
//                H     C     N     O    Na   Mg    P     S    Cl   Ar   K     Ca
const std::vector<TissueGroup> kGroups = {
    {"air", -1024, -951, true, {0, 0, 75.5, 23.2, 0, 0, 0, 0, 0, 1.3, 0, 0}},
    {"lung", -950, -121, false, {10.3, 10.5, 3.1, 74.9, 0.2, 0, 0.2, 0.3, 0.3, 0, 0.2, 0}},
    {"adipose tissue 3", -120, -83, false, {11.6, 68.1, 0.2, 19.8, 0.1, 0, 0, 0.1, 0.1, 0, 0, 0}},
    {"adipose tissue 2", -82, -53, false, {11.3, 56.7, 0.9, 30.8, 0.1, 0, 0, 0.1, 0.1, 0, 0, 0}},
    {"adipose tissue 1", -52, -23, false, {11.0, 45.8, 1.5, 41.1, 0.1, 0, 0.1, 0.2, 0.2, 0, 0, 0}},
    {"soft tissue 1", -22, 7, false, {10.8, 35.6, 2.2, 50.9, 0, 0, 0.1, 0.2, 0.2, 0, 0, 0}},
    {"soft tissue 2", 8, 18, false, {10.6, 28.4, 2.6, 57.8, 0, 0, 0.1, 0.2, 0.2, 0, 0.1, 0}},
    {"soft tissue 3", 19, 79, false, {10.3, 13.4, 3.0, 72.3, 0.2, 0, 0.2, 0.2, 0.2, 0, 0.2, 0}},
    {"connective tissue", 80, 119, false, {9.4, 20.7, 6.2, 62.2, 0.6, 0, 0, 0.6, 0.3, 0, 0, 0}},
    {"marrow/bone 1", 120, 199, false, {9.5, 45.5, 2.5, 35.5, 0.1, 0, 2.1, 0.1, 0.1, 0, 0.1, 4.5}},
    {"marrow/bone 2", 200, 299, false, {8.9, 42.3, 2.7, 36.3, 0.1, 0, 3.0, 0.1, 0.1, 0, 0.1, 6.4}},
    {"marrow/bone 3", 300, 399, false, {8.2, 39.1, 2.9, 37.2, 0.1, 0, 3.9, 0.1, 0.1, 0, 0.1, 8.3}},
    {"marrow/bone 4", 400, 499, false, {7.6, 36.1, 3.0, 38.0, 0.1, 0.1, 4.7, 0.2, 0.1, 0, 0, 10.1}},
    {"marrow/bone 5", 500, 599, false, {7.1, 33.5, 3.2, 38.7, 0.1, 0.1, 5.4, 0.2, 0, 0, 0, 11.7}},
    {"marrow/bone 6", 600, 699, false, {6.6, 31.0, 3.3, 39.4, 0.1, 0.1, 6.1, 0.2, 0, 0, 0, 13.2}},
    {"marrow/bone 7", 700, 799, false, {6.1, 28.7, 3.5, 40.0, 0.1, 0.1, 6.7, 0.2, 0, 0, 0, 14.6}},
    {"marrow/bone 8", 800, 899, false, {5.6, 26.5, 3.6, 40.5, 0.1, 0.2, 7.3, 0.3, 0, 0, 0, 15.9}},
    {"marrow/bone 9", 900, 999, false, {5.2, 24.6, 3.7, 41.1, 0.1, 0.2, 7.8, 0.3, 0, 0, 0, 17.0}},
    {"marrow/bone 10", 1000, 1099, false, {4.9, 22.7, 3.8, 41.6, 0.1, 0.2, 8.3, 0.3, 0, 0, 0, 18.1}},
    {"marrow/bone 11", 1100, 1199, false, {4.5, 21.0, 3.9, 42.0, 0.1, 0.2, 8.8, 0.3, 0, 0, 0, 19.2}},
    {"marrow/bone 12", 1200, 1299, false, {4.2, 19.4, 4.0, 42.5, 0.1, 0.2, 9.2, 0.3, 0, 0, 0, 20.1}},
    {"marrow/bone 13", 1300, 1399, false, {3.9, 17.9, 4.1, 42.9, 0.1, 0.2, 9.6, 0.3, 0, 0, 0, 21.0}},
    {"marrow/bone 14", 1400, 1499, false, {3.6, 16.5, 4.2, 43.2, 0.1, 0.2, 10.0, 0.3, 0, 0, 0, 21.9}},
    {"cortical bone", 1500, 3071, false, {3.4, 15.5, 4.2, 43.5, 0.1, 0.2, 10.3, 0.3, 0, 0, 0, 22.5}},
};

/// Nodes of the piecewise-linear HU-to-density fit (Schneider et al. 2000) [HU, g/cm3].
struct DensityNode {
  int hu;
  double rho;
};
constexpr std::array<DensityNode, 8> kDensityNodes = {{
    {-1000, 0.00121},
    {-98, 0.93},
    {-97, 0.930486},
    {14, 1.03},
    {23, 1.031},
    {100, 1.1199},
    {101, 1.0762},
    {1600, 1.9642},
}};

double totalWeight(const std::array<double, kCalibrationElements>& w) {
  double s = 0;
  for (double v : w) s += v;
  if (!(s > 0)) throw std::invalid_argument("composition without any element");
  return s;
}

/// Radiation length of one element [g/cm2]: Tsai's formula, the engine's own (materials/radiation_length.h).
double elementRadiationLength(const CalibrationElement& e) {
  return brix::elementRadiationLength(e.Z, e.atomicWeight);
}

}  // namespace

const std::vector<TissueGroup>& tissueGroups() { return kGroups; }

double calibrationDensity(int hu) {
  if (hu <= kDensityNodes.front().hu) return kDensityNodes.front().rho;  // air below -1000 HU
  for (size_t i = 1; i < kDensityNodes.size(); ++i) {
    const DensityNode& a = kDensityNodes[i - 1];
    const DensityNode& b = kDensityNodes[i];
    if (hu <= b.hu || i + 1 == kDensityNodes.size()) {  // the last segment (bone) extends upwards
      return a.rho + (b.rho - a.rho) * double(hu - a.hu) / double(b.hu - a.hu);
    }
  }
  return kDensityNodes.back().rho;  // not reached
}

double braggMeanExcitationEnergy(const std::array<double, kCalibrationElements>& w, bool isGas) {
  double electrons = 0, logSum = 0;
  for (int j = 0; j < kCalibrationElements; ++j) {
    if (w[size_t(j)] <= 0) continue;
    const CalibrationElement& e = kElements[size_t(j)];
    const double n = w[size_t(j)] * e.Z / e.atomicWeight;  // electrons per gram, up to a constant
    electrons += n;
    logSum += n * std::log(isGas ? e.iGas : e.iCondensed);
  }
  if (!(electrons > 0)) throw std::invalid_argument("composition without any element");
  return std::exp(logSum / electrons);
}

double radiationLength(const std::array<double, kCalibrationElements>& w) {
  const double total = totalWeight(w);
  double inverse = 0;
  for (int j = 0; j < kCalibrationElements; ++j)
    if (w[size_t(j)] > 0) inverse += (w[size_t(j)] / total) / elementRadiationLength(kElements[size_t(j)]);
  return 1.0 / inverse;
}

double protonMassStoppingPower(const std::array<double, kCalibrationElements>& w, double ipot, double rho,
                               bool isGas, double protonEnergy) {
  const double total = totalWeight(w);
  StoppingMedium medium;
  for (int j = 0; j < kCalibrationElements; ++j)
    if (w[size_t(j)] > 0) medium.composition.push_back({kElements[size_t(j)].Z, w[size_t(j)] / total});
  medium.Ipot = ipot;
  medium.density = rho;
  medium.isGas = isGas;
  // The generator takes the energy per atomic mass unit: a proton of kinetic energy T has the velocity of
  // a particle of one u with T * u / m_p.
  constexpr double kAmu = 931.494028, kProtonMass = 938.272029;  // [MeV]
  return electronicMassStoppingPower(medium, protonEnergy * kAmu / kProtonMass, 1);
}

std::vector<CalibrationRow> buildHUCalibration() {
  // Water as the engine defines it: H2O by number (mass fractions from the atomic weights), I = 75 eV.
  std::array<double, kCalibrationElements> water{};
  const double mH = kElements[0].atomicWeight, mO = kElements[3].atomicWeight;
  water[0] = 100.0 * 2 * mH / (2 * mH + mO);
  water[3] = 100.0 * mO / (2 * mH + mO);
  const double waterStopping = protonMassStoppingPower(water, 75.0, 1.0, false, kRmspProtonEnergy);

  std::vector<CalibrationRow> rows;
  for (size_t g = 0; g < kGroups.size(); ++g) {
    const TissueGroup& group = kGroups[g];
    // Rows at both ends of the group and at every density node strictly inside it.
    std::vector<int> nodes = {group.huFirst};
    for (const DensityNode& d : kDensityNodes)
      if (d.hu > group.huFirst && d.hu < group.huLast) nodes.push_back(d.hu);
    if (group.huLast > group.huFirst) nodes.push_back(group.huLast);

    const double ipot = braggMeanExcitationEnergy(group.weights, group.isGas);
    const double lrad = radiationLength(group.weights);
    for (int hu : nodes) {
      CalibrationRow row;
      row.hu = hu;
      row.rho = calibrationDensity(hu);
      row.ipot = ipot;
      row.rmsp = protonMassStoppingPower(group.weights, ipot, row.rho, group.isGas, kRmspProtonEnergy) /
                 waterStopping;
      row.lrad = lrad;
      row.group = int(g);
      rows.push_back(row);
    }
  }
  return rows;
}

std::string formatHUCalibration(const std::vector<CalibrationRow>& rows) {
  std::string s;
  s += "# Built-in stoichiometric CT calibration (HU to density, composition, RMSP and radiation length).\n";
  s += "# Tissue groups and elemental mass fractions [%]: Schneider, Bortfeld, Schlegel, Phys. Med. Biol.\n";
  s += "# 45 (2000) 459, with their piecewise-linear HU-to-density fit; air extended to -1024 HU and the\n";
  s += "# cortical-bone line to +3071 HU. RMSP: electronic mass stopping power relative to water (I = 75 eV)\n";
  s += "# for 100 MeV protons, tissue I-values by Bragg additivity of the ICRU 37 values for bound atoms.\n";
  s += "# Lrad: radiation length [g/cm2] after Tsai. rho in g/cm3. Generated by brix_make_hu2materials.\n";
  s += "matColumns: HU rho RMSP Lrad";
  for (const char* symbol : kCalibrationElementSymbols) s += std::string(" ") + symbol;
  s += "\n";
  int lastGroup = -1;
  char buf[128];
  for (const CalibrationRow& r : rows) {
    if (r.group != lastGroup) {
      const TissueGroup& g = kGroups[size_t(r.group)];
      std::snprintf(buf, sizeof buf, "# %s, %d to %d HU, I = %.1f eV\n", g.name, g.huFirst, g.huLast, r.ipot);
      s += buf;
      lastGroup = r.group;
    }
    std::snprintf(buf, sizeof buf, "mat: %d %.6g %.5f %.4g", r.hu, r.rho, r.rmsp, r.lrad);
    s += buf;
    for (double w : kGroups[size_t(r.group)].weights) {
      std::snprintf(buf, sizeof buf, " %g", w);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

std::string writeHUCalibration(const std::string& path) {
  if (const std::string error = writeFileWhole(path, formatHUCalibration(buildHUCalibration())); !error.empty())
    return "cannot write the HU calibration to '" + path + "': " + error;
  return {};
}

}  // namespace brix
