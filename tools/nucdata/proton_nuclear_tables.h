// Proton nuclear parameter tables: one table per target nuclide (12C, 14N, 16O, 31P, 40Ca), one row per
// proton kinetic energy, eleven columns:
//   0 proton kinetic energy [MeV]
//   1 proton elastic cross section [mb] (kept in the table, not read by the transport)
//   2 proton nonelastic (inelastic) cross section [mb]
//   3 mean number of emitted protons
//   4 reserved multiplicity (not read by the transport)
//   5 deuteron energy factor
//   6-9 reserved multiplicities (not read by the transport)
//   10 mean number of emitted deuterons
// The same rows feed the text tables "data/nuc/<name>.txt" of the data repository and the GPU engine's
// built-in arrays (gpu/nuclear_tables.cpp), so both carry the same numbers.
//
// Nonelastic cross section: universal reaction cross-section parameterisation of Tripathi, Cucinotta and
// Wilson, Nucl. Instrum. Meth. B 117 (1996) 347, with the proton-nucleus constants D = 2.05 and T1 = 23 MeV,
// r0 = 1.1 fm and the charge rms radii of the targets (de Vries et al., At. Data Nucl. Data Tables 36 (1987)
// 495). Valid from about 20 MeV to a few GeV; reproduces p + 12C measurements (about 210 mb at 250 MeV,
// Carlson, At. Data Nucl. Data Tables 63 (1996) 93) within a few per cent. Below 20 MeV, where the
// parameterisation overshoots the measured compound-dominated nonelastic values, each table follows a
// smooth cubic join from the table's first energy to the 20-MeV value; carbon starts at its fixed 5-MeV row
// and the other targets at the evaluation scaled by the same low-energy suppression. Above 20 MeV the tables
// are the evaluation; for carbon it is multiplied by a factor that rises smoothly to the fixed 250-MeV row
// (below 1 %).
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

// Tripathi et al. (1996) reaction cross section of a proton of kinetic energy T [MeV] on the target [mb].
double protonNonelasticEvaluation(const ProtonTarget& t, double T);

// Proton elastic cross-section fit of the engine's device model [mb] (carbon, oxygen; other targets scale
// the oxygen value with (A/16)^(2/3)); fills the unused column 1.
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

// Generated GPU engine sources: gpu/nuclear_tables.h and gpu/nuclear_tables.cpp.
std::string gpuNuclearTablesHeader();
std::string gpuNuclearTablesSource();

}  // namespace brix::nucdata
