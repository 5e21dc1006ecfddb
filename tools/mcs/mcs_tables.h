#pragma once
// The seven 2GR multiple-scattering tables of protons in water ("data/mcs/*_2GR.txt"): Molière's
// distribution (moliere_distribution.h) fitted with the 2GR form (two_gaussian_rutherford.h) on the grid
// of kinetic energy T = 1 + 5 i MeV (i = 0..47) and areal thickness t = 10^(-4 + 0.1 j) g/cm2
// (j = 0..50).
//
// Files: text, 2448 numbers each, one line per thickness row j holding the 48 energies, every line ended
// by a newline: w1 (core probability), sigma_c (core width per projection, rad), w2, sigma_t (rad),
// w3 (tail probability, 1 - w1 - w2), b (rad^2), m. Every cell has w1 > 0 (a zero marks an empty cell for
// the readers). Widths are Molière's for the entrance energy of the layer (no energy loss within it) and
// for small angles; cells whose thickness exceeds the proton's range are the same formulas continued
// smoothly (the transport never steps that far).

#include <array>
#include <string>
#include <vector>

#include "moliere_distribution.h"
#include "two_gaussian_rutherford.h"

namespace brix::mcs_gen {

inline constexpr int kEnergyBins = 48;     // columns: T = 1 + 5 i MeV
inline constexpr int kThicknessBins = 51;  // rows: log10(t / (g/cm2)) = -4 + 0.1 j
inline constexpr int kCells = kEnergyBins * kThicknessBins;

double gridEnergy(int i);     // [MeV]
double gridThickness(int j);  // [g/cm2]

// Names of the seven files in the data repository and in data/mcs, in the order w1, sigma_c, w2,
// sigma_t, w3, b, m.
extern const std::array<const char*, 7> kMcsTableNames;

// Acceptance of a fitted cell (errors as in TgrFit): the distribution function within 0.005 over the
// core and the tail probability within 8 % (the grid reaches 0.0022 and 4.7 %) where Molière's
// distribution is a multiple-scattering one (Omega >= 10 collisions). Thinner layers, a mix of an
// unscattered part and a few single scatterings (t < 3e-4 g/cm2 above 60 MeV) that two Gaussians and a
// tail describe less well, within 0.015 and 20 % (reached: 0.0124 and 15.7 %); there the fit changes
// branch once along each row (the core Gaussian turns into a narrow one holding the unscattered protons).
inline constexpr double kFewCollisions = 10.0;
inline constexpr double kMaxCoreError = 0.005;
inline constexpr double kMaxTailError = 0.08;
inline constexpr double kMaxCoreErrorFewCollisions = 0.015;
inline constexpr double kMaxTailErrorFewCollisions = 0.20;

struct McsCell {
  TwoGaussianRutherford params;  // angles in rad
  TgrFit fitInChiC;              // the fit in units of chi_c, with its errors
  MoliereLayer layer;
};

// Angles (units of chi_c) at which the distribution is fitted: 80 points, log-spaced from 0.01 to 150.
std::vector<double> fitAngles();

// Fits one cell (from `start`, in units of chi_c, when given); throws std::runtime_error when the fit
// misses the acceptance above.
McsCell computeMcsCell(double kineticEnergy, double thickness, const TwoGaussianRutherford* start = nullptr);

// Fits one energy column i, from the thickest row down, each cell starting from the fit of the row
// above it: the 51 cells in row order.
std::vector<McsCell> computeMcsColumn(int i);

// The seven tables, row-major [j][i], one column per task on `threads` workers (0: hardware
// concurrency).
struct McsTables {
  std::array<std::vector<double>, 7> values;  // each kCells long
};
McsTables buildMcsTables(unsigned threads = 0);

// Text of one table file, and its parse (throws std::runtime_error naming `what` on a short file or a
// non-number).
std::string mcsTableText(const std::vector<double>& table);
std::vector<double> parseMcsTable(const std::string& text, const std::string& what);

void writeMcsTables(const std::string& directory, const McsTables& tables);
McsTables readMcsTables(const std::string& directory);

}  // namespace brix::mcs_gen
