// Proton nuclear parameter tables: one table per target nuclide (12C, 14N, 16O, 31P, 40Ca), one row per
// proton kinetic energy, eleven columns:
//   0 proton kinetic energy [MeV]
//   1 proton elastic cross section [mb] (kept in the table, not read by the transport); below 50 MeV its
//     50-MeV value, as the engine's nuclear elastic model
//   2 proton nonelastic (inelastic) cross section [mb]
//   3 mean number of emitted protons
//   4 reserved multiplicity (not read by the transport)
//   5 deuteron energy factor
//   6-9 reserved multiplicities (not read by the transport)
//   10 mean number of emitted deuterons
// The rows feed the text tables "data/nuc/<name>.txt" of the data repository, the one source of both engines:
// the host reads them and hands the GPU engine the rows it read.
//
// Nonelastic cross section (column 2), above 20 MeV: evaluated data. A shape-preserving cubic in ln T through
// evaluated points of p + 12C and p + 16O read from ICRU Report 63 (Nuclear Data for Neutron and Proton
// Radiotherapy and for Radiation Protection, 2000) and the compilation of measured proton reaction cross
// sections of Carlson, At. Data Nucl. Data Tables 63 (1996) 93:
//   p + 12C  about 270 mb at 50 MeV, 220 mb at 100 MeV, 210 mb at 150-250 MeV (the fixed 250-MeV row);
//   p + 16O  about 355 mb at 50 MeV, 290 mb at 100 MeV, 280 mb at 150-250 MeV.
// 14N lies between them: geometric interpolation in the mass number, sigma_N = sigma_C^(1-t) sigma_O^t with
// t = ln(14/12)/ln(16/12). 31P and 40Ca, with few measurements, follow the oxygen curve scaled by (A/16)^0.75,
// the mass scaling of the measured reaction cross sections of Al and Ca relative to O at 100-250 MeV
// (about 430 mb for Al and 575 mb for Ca at 100 MeV in the same compilation).
// Below 20 MeV, where the cross section rises from the Coulomb barrier through a compound-dominated maximum,
// each table follows a smooth cubic join from its first energy to the 20-MeV value; carbon starts at its fixed
// 5-MeV row and the other targets at the universal parameterisation of Tripathi, Cucinotta and Wilson,
// Nucl. Instrum. Meth. B 117 (1996) 347 (proton constants D = 2.05, T1 = 23 MeV, r0 = 1.1 fm, charge radii
// of de Vries et al., At. Data Nucl. Data Tables 36 (1987) 495), scaled by carbon's low-energy suppression.
// That parameterisation runs 2-8 % off the evaluated data at therapy energies (low for 16O, high for 12C),
// so it only shapes the onset.
// Multiplicities (columns 3 and 10) and the deuteron energy factor (column 5) rise smoothly between the fixed
// carbon rows at 5 and 250 MeV; multiplicities of heavier targets scale with (A/12)^(1/3).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace brix::nucdata {

constexpr int kNucCols = 11;  //!< columns of a nuclear parameter row
using NucRow = std::array<float, kNucCols>;

struct ProtonTarget {
  std::string name;   //!< table name: "C12", "N14", "O16", "P31", "CA40"
  int A;              //!< mass number of the target nuclide
  int Z;              //!< charge number
  double rmsRadius;   //!< charge rms radius [fm]
  int uid;            //!< element UID (7700 + Z)
  int rows;           //!< rows of the table
  double firstEnergy; //!< first tabulated energy [MeV]
};

// The five targets in the order C12, N14, O16, P31, CA40.
const std::vector<ProtonTarget>& protonTargets();
const ProtonTarget& protonTarget(const std::string& name);

// Tripathi et al. (1996) reaction cross section of a proton of kinetic energy T [MeV] on the target [mb]
// (universal parameterisation; shapes the tables below 20 MeV and the carbon-on-hydrogen table).
double protonNonelasticEvaluation(const ProtonTarget& t, double T);

// Evaluated nonelastic cross section [mb] from 20 to 250 MeV (ICRU 63, Carlson 1996; see above); constant
// beyond either end.
double protonNonelasticEvaluated(const ProtonTarget& t, double T);

// Proton elastic cross-section fit [mb] (carbon, oxygen; other targets scale the oxygen value with
// (A/16)^(2/3)): from 50 MeV up the engine's fits (physics/proton_elastic_fits.h), below 50 MeV the
// generator's own T^-2.1 branch (the anchor of column 1's scale r1, and the ion table's column 8);
// column 1 takes the fit at 50 MeV and above and holds the 50-MeV value below, as the engine's model does.
double protonElasticFit(const ProtonTarget& t, double T);

// The tabulated energies of a target [MeV]: 1-MeV steps to 20 MeV, then coarser steps to 250 MeV.
std::vector<double> protonEnergyGrid(const ProtonTarget& t);

// The smooth curves behind the table, before rounding [mb and unitless].
double protonNonelasticTableCurve(const ProtonTarget& t, double T);

// The rows of one target, each value rounded to six significant digits; fixed rows reproduced exactly.
std::vector<NucRow> protonNuclearTable(const ProtonTarget& t);

// Text of a table: one row per line, values separated by blanks, shortest exact decimals.
std::string protonNuclearTableText(const std::vector<NucRow>& rows);

// Parses a table text of nrows rows of 11 values; throws std::runtime_error naming `what` and the row when
// the text is short or holds a value that is not a number.
std::vector<NucRow> parseNuclearTableText(const std::string& text, int nrows, const std::string& what);

}  // namespace brix::nucdata
