// Stoichiometric CT calibration: CT number (HU) to mass density, elemental composition, radiation length
// and relative mass stopping power, written as the built-in calibration "data/mat/HU2Materials.txt".
//
// Sources
//  - Tissue groups, their HU intervals and elemental mass fractions: W. Schneider, T. Bortfeld and
//    W. Schlegel, "Correlation between CT numbers and tissue parameters needed for Monte Carlo simulations
//    of clinical dose distributions", Phys. Med. Biol. 45 (2000) 459-478, table 6 (24 groups: air, lung,
//    three adipose, three soft-tissue, one connective-tissue and fifteen marrow/bone groups).
//  - HU to mass density: the piecewise-linear fit of the same paper, nodes (HU, g/cm3) = (-1000, 0.00121),
//    (-98, 0.93), (-97, 0.930486), (14, 1.03), (23, 1.031), (100, 1.1199), (101, 1.0762), (1600, 1.9642).
//    Our extensions: the air density below -1000 HU (down to -1024, the lowest value of 12-bit scanners)
//    and the bone line, with the composition of the densest group (cortical bone), up to +3071 HU.
//  - Mean excitation energies of the tissues: Bragg additivity ln I = sum_j w_j (Z/A)_j ln I_j / sum_j
//    w_j (Z/A)_j with the I-values that ICRU Report 37 (1984), section 2.7 and table 2.11, recommends for
//    atoms bound in compounds: H 19.2, C 81.0, N 82.0, O 106.0, Cl 180.0 eV in condensed media (gas:
//    C 70.0, O 97.0 eV), and 1.13 times the elemental I-value of ICRU 37 for the other elements in
//    condensed media (Na 149, Mg 156, P 173, S 180, K 190, Ca 191 eV elemental); argon (gas) 188 eV.
//    The air group is a gas; every other group is condensed.
//  - Relative mass stopping power RMSP: electronic mass stopping power of the tissue over that of water
//    (H2O, I = 75 eV, the engine's water) for protons of 100 MeV, from the stopping-power generator
//    (brix_spgen: Bethe formula with shell, Barkas, Bloch and density-effect corrections). The engine
//    scales its water table by RMSP for every HU material, so one therapeutic energy fixes it; the ratio
//    varies by less than 0.5 % for soft tissue and 1 % for bone between 50 and 250 MeV.
//  - Radiation length: Y.S. Tsai, Rev. Mod. Phys. 46 (1974) 815, as in the Review of Particle Physics
//    (Particle Data Group), section "Passage of particles through matter": X0 = 716.408 A / (Z^2 (Lrad -
//    f(Z)) + Z L'rad) g/cm2 per element, 1/X0 = sum_j w_j / X0_j for mixtures. Gives 36.08 g/cm2 for water.
//  - Atomic weights: IUPAC standard atomic weights (conventional values).
//
// The file holds a "matColumns:" line and one "mat:" row per HU node. Rows are written at both ends of
// every tissue group and at every node of the density fit inside a group, so that the engine's linear
// interpolation between consecutive rows reproduces the piecewise-linear density exactly and never mixes
// two groups' compositions over more than one HU.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace brix {

/// Number of element columns of the calibration.
inline constexpr int kCalibrationElements = 12;

/// Chemical symbols of the element columns, in column order.
extern const std::array<const char*, kCalibrationElements> kCalibrationElementSymbols;

/// One tissue group: an inclusive HU interval with one elemental composition.
struct TissueGroup {
  const char* name;                               //!< short description
  int huFirst;                                    //!< first CT number of the group [HU]
  int huLast;                                     //!< last CT number of the group [HU]
  bool isGas;                                     //!< gas (air) rather than condensed tissue
  std::array<double, kCalibrationElements> weights;  //!< mass fractions [%], columns as above
};

/// The tissue groups in ascending HU, contiguous from the lowest to the highest CT number.
const std::vector<TissueGroup>& tissueGroups();

/// One row of the calibration file.
struct CalibrationRow {
  int hu = 0;                                     //!< CT number [HU]
  double rho = 0;                                 //!< mass density [g/cm3]
  double ipot = 0;                                //!< mean excitation energy (Bragg additivity) [eV]
  double rmsp = 0;                                //!< mass stopping power relative to water at 100 MeV
  double lrad = 0;                                //!< radiation length [g/cm2]
  int group = 0;                                  //!< index into tissueGroups()
};

/// Mass density [g/cm3] of the calibration at a CT number (piecewise linear, see above).
double calibrationDensity(int hu);

/// Mean excitation energy [eV] of a composition (mass fractions in %, any scale) by Bragg additivity.
double braggMeanExcitationEnergy(const std::array<double, kCalibrationElements>& weights, bool isGas);

/// Radiation length [g/cm2] of a composition (mass fractions in %, any scale), Tsai's formula.
double radiationLength(const std::array<double, kCalibrationElements>& weights);

/// Electronic mass stopping power [MeV cm2/g] of protons of kinetic energy `protonEnergy` [MeV] in the
/// composition with the given I-value [eV] and density [g/cm3].
double protonMassStoppingPower(const std::array<double, kCalibrationElements>& weights, double ipot,
                               double rho, bool isGas, double protonEnergy);

/// Proton kinetic energy at which RMSP is evaluated [MeV].
inline constexpr double kRmspProtonEnergy = 100.0;

/// All rows, in strictly ascending HU.
std::vector<CalibrationRow> buildHUCalibration();

/// The file text: comment lines, "matColumns:" and the "mat:" rows.
std::string formatHUCalibration(const std::vector<CalibrationRow>& rows);

/// Writes the calibration to `path`. Returns an empty string on success, else a message naming the path.
std::string writeHUCalibration(const std::string& path);

}  // namespace brix
