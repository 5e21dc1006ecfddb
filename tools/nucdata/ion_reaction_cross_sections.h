// Carbon-ion reaction cross sections.
//
// Host tables (written as src/physics/carbon_reaction_tables.cpp):
//  - carbon on hydrogen, 86 entries [mb] on log10(E/u) = 0.7 + 0.02 i (5.01 to 251 MeV/u). In inverse
//    kinematics this is the proton-carbon reaction cross section at the same velocity; the curve is the
//    Tripathi et al. (1996) proton-carbon evaluation (see proton_nuclear_tables.h) scaled through the fixed
//    entries, drawn with a monotone cubic between them (the fixed entries sit up to 6 % above the evaluation
//    near 30 MeV/u and carry a steeper rise below 20 MeV/u, which the table keeps).
//  - carbon on carbon, 501 entries [mb] at E/u = 0.1 x 10^(k/100) MeV (0.1 MeV/u to 10 GeV/u): the
//    Shen-Sihver reaction cross section (Shen et al., Nucl. Phys. A 491 (1989) 130, with the energy term of
//    Sihver et al., Phys. Rev. C 47 (1993) 1225) times a correction interpolated linearly in k between the
//    fixed entries; zero below the Coulomb barrier (entries 0 to 98).
// GPU table (written as gpu/ion_cross_sections.cpp): 500 rows, row i for i MeV/u: i, then the carbon
// reaction cross sections on H, C, N, O, P, S, Ca from the engine's own carbon-ion cross section
// (physics/carbon_reaction_cross_sections.h) on the two host tables (so host and GPU agree at every integer
// energy per nucleon), then the carbon-proton elastic cross section; rows 0 and 1 are the fixed rows.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace brix::nucdata {

constexpr int kCarbonHydrogenEntries = 86;   //!< entries of the carbon-on-hydrogen table
constexpr int kCarbonCarbonEntries = 501;    //!< entries of the carbon-on-carbon table
constexpr int kIonXsecRows = 500;            //!< rows of the GPU ion table
constexpr int kIonXsecCols = 9;              //!< values per row

// Energy per nucleon of table entries [MeV/u].
double carbonHydrogenEnergy(int i);
double carbonCarbonEnergy(int k);

// The two host tables [mb], fixed entries reproduced exactly.
std::vector<float> carbonHydrogenTable();
std::vector<float> carbonCarbonTable();

// Shen-Sihver in double precision (the curve behind the carbon-carbon table).
double shenSihverDouble(double T, double Ap, double Zp, double At, double Zt);

// The GPU table computed from the given host tables.
using IonXsecRow = std::array<float, kIonXsecCols>;
std::vector<IonXsecRow> ionCrossSectionTable(const float* ch, const float* cc);

// UIDs of the GPU table's target columns 1 to 7.
const std::array<int, 7>& ionTargetUids();

// Generated sources.
std::string hostCarbonTablesHeader();
std::string hostCarbonTablesSource();
std::string gpuIonCrossSectionsHeader();
std::string gpuIonCrossSectionsSource();

}  // namespace brix::nucdata
