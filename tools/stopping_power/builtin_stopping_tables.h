// The built-in stopping-power tables: the 13 built-in materials that have matter (all but Vacuum and
// BlackHole), each with its own I-value, density and composition, for ions of charge 1, 2, 3, 4, 5, 6 and 8.
#pragma once

#include <string>
#include <vector>

#include "stopping_power/dEds_table_file.h"
#include "stopping_power/electronic_stopping.h"

namespace brix {

//! A built-in material as the stopping-power tables see it.
struct BuiltinStoppingMaterial {
  std::string id;          //!< material ID of the material table
  StoppingMedium medium;   //!< mass fractions, I [eV], density [g/cm3], gas flag
  double ZoverA = 0;       //!< <Z/A> [mol/g] from the number fractions and the element masses
};

//! The 13 materials in the order of the built-in material table.
std::vector<BuiltinStoppingMaterial> builtinStoppingMaterials();

//! Charge numbers that get a table.
inline constexpr int kBuiltinTableCharges[] = {1, 2, 3, 4, 5, 6, 8};

//! Energy grid of the tables [MeV/u]: 1 keV/u to 10 GeV/u, 100 points per decade, equidistant in ln E.
inline constexpr double kTableMinEnergy = 1e-3;
inline constexpr double kTableMaxEnergy = 1e4;
inline constexpr int kTablePointsPerDecade = 100;

//! The grid energies [MeV/u] (computed in double, the file stores them as float32).
std::vector<double> builtinTableEnergies();

//! All records of the built-in table file: for each material, one record per charge.
std::vector<DEdsTableRecord> builtinStoppingTables();

}  // namespace brix
