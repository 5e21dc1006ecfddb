// Radiation lengths from Tsai's radiation logarithms against the Review of Particle Physics (Particle Data
// Group), "Atomic and nuclear properties of materials": the tabulated X0 are computed with the same formula
// and given to four digits, so the engine's value must agree to half a unit of the last digit plus what
// its atomic masses change (below 0.05 % for every element here): 0.1 %.
#include "materials/radiation_length.h"

#include <gtest/gtest.h>

#include "core/verbosity.h"
#include "materials/material_manager.h"

namespace brix {
namespace {

constexpr double kPdgTolerance = 1e-3;  // relative

class RadiationLength : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& v : Verbose) v = 0;
    mm.init();
  }
  // A material of the given elements and number fractions (a molecule's atoms).
  Material molecule(std::initializer_list<std::pair<const char*, float>> atoms) {
    Material m;
    for (const auto& [symbol, n] : atoms) {
      Element e = mm.getElement(symbol);
      e.x = n;
      m.composition.push_back(e);
    }
    m.massFractionFromNumberFraction();
    return m;
  }
  MaterialManager mm;
};

TEST_F(RadiationLength, ElementsAsThePdgTablesGiveThem) {
  const struct {
    const char* symbol;
    double X0;  // [g/cm2]
  } rows[] = {{"H", 63.04},  {"He", 94.32}, {"C", 42.70},  {"N", 37.99},  {"O", 34.24},
              {"Al", 24.01}, {"Si", 21.82}, {"Ar", 19.55}, {"Ti", 16.16}, {"Fe", 13.84},
              {"Cu", 12.86}, {"W", 6.76},   {"Pb", 6.37},  {"U", 6.00}};
  for (const auto& r : rows) {
    const Element e = mm.getElement(r.symbol);
    EXPECT_NEAR(elementRadiationLength(static_cast<int>(e.Z), e.m / kMeVPerAmu), r.X0, kPdgTolerance * r.X0)
        << r.symbol;
  }
}

TEST_F(RadiationLength, CompoundsAndMixturesAsThePdgTablesGiveThem) {
  const int water = mm.findMat("Water"), air = mm.findMat("Air"), pmma = mm.findMat("PMMA");
  ASSERT_GE(water, 0);
  ASSERT_GE(air, 0);
  ASSERT_GE(pmma, 0);
  const struct {
    const char* name;
    double X0;  // PDG [g/cm2]
    double computed;
  } rows[] = {
      {"water", 36.08, mm.materials[water].radiationLengthFromComposition()},
      {"dry air", 36.62, mm.materials[air].radiationLengthFromComposition()},
      {"PMMA", 40.55, mm.materials[pmma].radiationLengthFromComposition()},
      {"polyethylene", 44.77, molecule({{"C", 1}, {"H", 2}}).radiationLengthFromComposition()},
      {"polystyrene", 43.79, molecule({{"C", 8}, {"H", 8}}).radiationLengthFromComposition()},
  };
  for (const auto& r : rows) EXPECT_NEAR(r.computed, r.X0, kPdgTolerance * r.X0) << r.name;
}

// The built-in materials carry tabulated radiation lengths; the formula on their compositions gives the same
// (the plastics' tabulated values are rounded, or taken for a slightly different recipe: 1 %).
TEST_F(RadiationLength, BuiltInMaterialsAgreeWithTheirCompositions) {
  for (const Material& m : mm.materials) {
    if (m.composition.empty()) continue;  // Vacuum, BlackHole
    EXPECT_NEAR(m.radiationLengthFromComposition(), m.Lrad, 0.01 * m.Lrad) << m.ID;
  }
}

// Only the mass fractions' ratios count; elements of no mass fraction and an empty composition add nothing.
TEST_F(RadiationLength, MassFractionsAreNormalisedAndAnEmptyCompositionHasNone) {
  Material water = molecule({{"H", 2}, {"O", 1}});
  const double X0 = water.radiationLengthFromComposition();
  for (Element& e : water.composition) e.w *= 100;  // percent, as calibration tables give them
  water.composition.push_back(mm.getElement("Pb"));
  water.composition.back().w = 0;
  EXPECT_NEAR(water.radiationLengthFromComposition(), X0, 1e-6 * X0);  // float fractions
  EXPECT_EQ(Material().radiationLengthFromComposition(), 0.0);
}

}  // namespace
}  // namespace brix
