/*
 * Builds the built-in electronic stopping-power tables. Each material is described by element
 * fractions, from which its composition and Z/A are derived. Energies lie on a logarithmic grid.
 * Each medium is prepared once, then electronicMassStoppingPower is evaluated at every grid energy
 * for each charge in kBuiltinTableCharges, giving one float record per material and charge.
 */
#include "stopping_power/builtin_stopping_tables.h"

#include <cmath>

#include "stopping_power/stopping_power_elements.h"
#include "stopping_power/stopping_power_model.h"

namespace brix {

namespace {

// One element of a material: its charge number and a fraction that make reads as a number or a
// mass fraction, depending on byNumber.
struct Fraction {
  int Z;
  double f;
};

// Builds a material from number fractions (byNumber) or mass fractions; ZoverA = sum x Z / sum x A as the
// material table computes it.
BuiltinStoppingMaterial make(const std::string& id, double I, double rho, bool gas, bool byNumber,
                             const std::vector<Fraction>& fractions) {
  BuiltinStoppingMaterial m;
  m.id = id;
  m.medium.Ipot = I;
  m.medium.density = rho;
  m.medium.isGas = gas;
  std::vector<double> x, w;
  double sx = 0, sw = 0;
  // Each fraction is carried in both forms: x as a relative atom count (mass fraction / A) and w
  // as a relative mass (atom count × A). Either kind of input therefore yields both.
  for (const auto& fr : fractions) {
    const double A = stoppingElement(fr.Z).atomicWeight;
    const double xi = byNumber ? fr.f : fr.f / A;
    const double wi = byNumber ? fr.f * A : fr.f;
    x.push_back(xi);
    w.push_back(wi);
    sx += xi;
    sw += wi;
  }
  // The composition gets normalised mass fractions, while Z/A averages Z and A over normalised
  // atom fractions. Water by number, with A of 1.008 and 15.999, gives zsum = 10/3, asum ≈ 6.005
  // and Z/A ≈ 0.555.
  double zsum = 0, asum = 0;
  for (size_t i = 0; i < fractions.size(); ++i) {
    m.medium.composition.push_back({fractions[i].Z, w[i] / sw});
    zsum += x[i] / sx * fractions[i].Z;
    asum += x[i] / sx * stoppingElement(fractions[i].Z).atomicWeight;
  }
  m.ZoverA = zsum / asum;
  return m;
}

}  // namespace

std::vector<BuiltinStoppingMaterial> builtinStoppingMaterials() {
  // ID, I [eV], density [g/cm3], gas, given fractions. Values as float32 of the material table's literals.
  return {
      make("Water", 75.0f, 1.0f, false, true, {{1, 2.0 / 3}, {8, 1.0 / 3}}),
      make("Air", 85.7f, 0.001205f, true, false, {{6, 0.000124}, {7, 0.755267}, {8, 0.231781}, {18, 0.012827}}),
      make("PMMA", 74.0f, 1.19f, false, true, {{1, 8.0 / 15}, {6, 5.0 / 15}, {8, 2.0 / 15}}),
      make("Al", 166.0f, 2.699f, false, true, {{13, 1}}),
      make("Ti", 233.0f, 4.54f, false, true, {{22, 1}}),
      make("Cu", 322.0f, 8.96f, false, true, {{29, 1}}),
      make("Ni", 311.0f, 8.902f, false, true, {{28, 1}}),
      make("Si", 173.0f, 2.329f, false, true, {{14, 1}}),
      make("C", 81.0f, 2.0f, false, true, {{6, 1}}),
      make("Graphite", 78.0f, 1.7f, false, true, {{6, 1}}),
      make("Gammex", 64.299f, 1.025f, false, false, {{1, 0.101}, {6, 0.775}, {7, 0.036}, {8, 0.053}, {9, 0.017}, {20, 0.018}}),
      make("RW3", 64.91f, 1.045f, false, false, {{1, 0.0759}, {6, 0.9041}, {8, 0.008}, {22, 0.012}}),
      make("LEXAN", 73.1f, 1.2f, false, true, {{1, 14.0 / 33}, {6, 16.0 / 33}, {8, 3.0 / 33}}),
  };
}

std::vector<double> builtinTableEnergies() {
  // The decade count is rounded to an integer so the grid holds decades × points-per-decade + 1
  // energies with both ends included; 3 decades at 10 points per decade give 31 energies.
  const int decades = static_cast<int>(std::lround(std::log10(kTableMaxEnergy / kTableMinEnergy)));
  const int n = decades * kTablePointsPerDecade + 1;
  std::vector<double> e(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    e[static_cast<size_t>(i)] = kTableMinEnergy * std::pow(10.0, static_cast<double>(i) / kTablePointsPerDecade);
  // The last point is set exactly to the maximum so that rounding in pow cannot leave it slightly
  // off.
  e.back() = kTableMaxEnergy;
  return e;
}

std::vector<DEdsTableRecord> builtinStoppingTables() {
  const std::vector<double> grid = builtinTableEnergies();
  std::vector<DEdsTableRecord> records;
  for (const auto& mat : builtinStoppingMaterials()) {
    // Prepared once per material and reused for every charge and energy.
    const PreparedMedium pm = prepareStoppingMedium(mat.medium);
    for (int z : kBuiltinTableCharges) {
      DEdsTableRecord r;
      r.material = mat.id;
      r.tag = "Z_" + std::to_string(z);
      r.rho = static_cast<float>(mat.medium.density);
      r.Ipot = static_cast<float>(mat.medium.Ipot);
      r.ZoverA = static_cast<float>(mat.ZoverA);
      for (double E : grid) {
        r.energies.push_back(static_cast<float>(E));
        r.dEds.push_back(static_cast<float>(electronicMassStoppingPower(pm, E, z)));
      }
      records.push_back(std::move(r));
    }
  }
  return records;
}

}  // namespace brix
