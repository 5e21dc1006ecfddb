/*
 * Checks the built-in material registry that MaterialManager::init fills. It covers the fifteen
 * standard materials in index order with their names, UIDs, types and physical constants, and
 * their compositions with both atom and mass fractions. It also checks derived empirical formulas,
 * name lookup, a second init over a disturbed registry, and the report written by info. The
 * fixture sets entry 4 of Verbose to zero and calls init before each test. The report test raises
 * that entry to reach longer output and sets it back to zero at the end.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/verbosity.h"
#include "materials/material_manager.h"

namespace brix {
namespace {

class BuiltInMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entry 4 of Verbose sets how much info writes; at zero the report stays empty, as the last
    // test shows.
    Verbose[4] = 0;
    mm.init();
  }
  MaterialManager mm;
};

TEST_F(BuiltInMaterials, TableInIndexOrder) {
  struct Row {
    const char* ID;
    const char* longName;
    int UID, type;
    const char* formula;
    float Ipot, rho, Lrad, RMSP;
  };
  // Fields per row: ID, long name, UID, type, formula, Ipot, rho, Lrad, RMSP. Vacuum and BlackHole
  // have no formula and all-zero physical values.
  const Row rows[] = {
      {"Vacuum", "Perfect transmitter", 1, 0, "", 0, 0, 0, 0},
      {"BlackHole", "Perfectly absorbing material", 2, 0, "", 0, 0, 0, 0},
      {"Water", "Liquid water", 3, 2, "H2O", 75, 1, 36.08f, 1},
      {"Air", "Air (dry, 1 atm, 20 C)", 4, 3, "gas mixture", 85.7f, 0.001205f, 36.62f, 1},
      {"PMMA", "Polymethylmethacrylate", 1000, 2, "(C5O2H8)n", 74, 1.19f, 40.55f, 1},
      {"Al", "Aluminium", 1001, 1, "Al", 166, 2.699f, 24.01f, 1},
      {"Ti", "Titanium", 1002, 1, "Ti", 233, 4.54f, 16.16f, 1},
      {"Cu", "Copper", 1003, 1, "Cu", 322, 8.96f, 12.86f, 1},
      {"Ni", "Nickel", 1004, 1, "Ni", 311, 8.902f, 12.68f, 1},
      {"Si", "Silicon", 1005, 1, "Si", 173, 2.329f, 21.82f, 1},
      {"C", "amorphous C", 1006, 1, "C", 81, 2, 42.7f, 1},
      {"Graphite", "Graphite", 1007, 1, "C", 78, 1.7f, 42.7f, 1},
      {"Gammex", "Gammex (TM) solid water", 1008, 2, "...", 64.299f, 1.025f, 41.88f, 1},
      {"RW3", "RM3 (TM) water-equivalent polystyrene", 1009, 2, "...", 64.91f, 1.045f, 42.82f, 1},
      {"LEXAN", "Polycarbonate", 1010, 2, "(OC6H4C(CH3)2C6H4OCO)n", 73.1f, 1.2f, 41.5f, 1},
  };
  ASSERT_EQ(mm.materials.size(), 15u);
  ASSERT_EQ(mm.standardMaterials.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) {
    const Material& m = mm.materials[i];
    const Row& r = rows[i];
    SCOPED_TRACE(r.ID);
    EXPECT_EQ(m.ID, r.ID);
    EXPECT_EQ(m.longName, r.longName);
    EXPECT_EQ(m.UID, r.UID);
    EXPECT_EQ(m.type, r.type);
    EXPECT_EQ(m.chemicalFormula, r.formula);
    EXPECT_EQ(m.Ipot, r.Ipot);
    EXPECT_EQ(m.rho, r.rho);
    EXPECT_EQ(m.Lrad, r.Lrad);
    EXPECT_EQ(m.RMSP, r.RMSP);
    // The same three checks hold for all fifteen: HU -1000000, inactive, and no basedOn material.
    EXPECT_EQ(m.HU, -1000000);
    EXPECT_FALSE(m.isActive);
    EXPECT_TRUE(m.basedOn.empty());
  }
}

TEST_F(BuiltInMaterials, Compositions) {
  struct Part {
    const char* symbol;
    float x, w;  // the given fraction is exact, the derived one to 1e-5
  };
  struct Case {
    const char* ID;
    std::vector<Part> parts;
  };
  // Derived fractions, computed independently in double precision from the element masses:
  // w_i = x_i m_i / sum x m and x_i = (w_i / m_i) / sum w / m. Validation normalises both sets.
  const Case cases[] = {
      {"Vacuum", {}},
      {"BlackHole", {}},
      {"Water", {{"H", 2.f / 3.f, 0.111898f}, {"O", 1.f / 3.f, 0.888102f}}},
      {"Air", {{"C", 0.000150f, 0.000124f}, {"N", 0.784430f, 0.755267f}, {"O", 0.210748f, 0.231781f},
               {"Ar", 0.004671f, 0.012827f}}},
      {"PMMA", {{"H", 8.f / 15.f, 0.080542f}, {"C", 5.f / 15.f, 0.599841f}, {"O", 2.f / 15.f, 0.319617f}}},
      {"Al", {{"Al", 1, 1}}},
      {"Graphite", {{"C", 1, 1}}},
      {"Gammex", {{"H", 0.582730f, 0.101f}, {"C", 0.375243f, 0.775f}, {"N", 0.014947f, 0.036f}, {"O", 0.019264f, 0.053f},
                  {"F", 0.005204f, 0.017f}, {"Ca", 0.002612f, 0.018f}}},
      {"RW3", {{"H", 0.497611f, 0.0759f}, {"C", 0.497428f, 0.9041f}, {"O", 0.003304f, 0.008f}, {"Ti", 0.001657f, 0.012f}}},
      {"LEXAN", {{"H", 14.f / 33.f, 0.055494f}, {"C", 16.f / 33.f, 0.755745f}, {"O", 3.f / 33.f, 0.188760f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ID);
    // findMat returns an index into materials, and the cast relies on every listed ID being found.
    const Material& m = mm.materials[static_cast<std::size_t>(mm.findMat(c.ID))];
    ASSERT_EQ(m.composition.size(), c.parts.size());
    // numEl equals the number of composition entries, which is zero for Vacuum and BlackHole.
    EXPECT_EQ(m.numEl, static_cast<int>(c.parts.size()) * (m.composition.empty() ? 0 : 1));
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(m.composition[i].symbol, c.parts[i].symbol);
      EXPECT_NEAR(m.composition[i].x, c.parts[i].x, 2e-6) << c.parts[i].symbol;
      EXPECT_NEAR(m.composition[i].w, c.parts[i].w, 2e-6) << c.parts[i].symbol;
    }
  }
  const Material& water = mm.materials[2];
  // Z/A of water: 10 / 18.01528 = 0.555084 mol/g with the table's masses (H 1.00794, O 15.9994); the
  // PDG quotes 0.55509 from newer atomic weights. Single-precision sums hold it to a few 1e-7.
  EXPECT_NEAR(water.ZoverA, 10.0 / 18.01528, 5e-7);
  EXPECT_NEAR(water.ZoverA, 0.55509, 1e-5);
}

TEST_F(BuiltInMaterials, FormulasLookupsAndSpecialMedia) {
  // The formula is built from the composition in stored order, so PMMA gives H8C5O2 rather than
  // the C5O2H8 of its chemical formula field, and LEXAN gives H14C16O3.
  EXPECT_EQ(mm.materials[2].getEmpiricalFormulaFromComposition(), "H2O");
  EXPECT_EQ(mm.materials[4].getEmpiricalFormulaFromComposition(), "H8C5O2");
  EXPECT_EQ(mm.materials[14].getEmpiricalFormulaFromComposition(), "H14C16O3");
  // Lookup ignores letter case and accepts the long name as well as the ID.
  for (const char* name : {"water", "WATER", "Water", "Liquid water", "liquid WATER"})
    EXPECT_EQ(mm.findMat(name), 2) << name;
  for (int i : {0, 1}) {
    EXPECT_EQ(mm.materials[static_cast<std::size_t>(i)].RMSP, 0.f);
    EXPECT_EQ(mm.materials[static_cast<std::size_t>(i)].rho, 0.f);
    EXPECT_TRUE(mm.materials[static_cast<std::size_t>(i)].composition.empty());
  }
  // Amorphous carbon and graphite are both pure C, so Z/A and radiation length match while density
  // and Ipot differ.
  const Material& c = mm.materials[10];
  const Material& graphite = mm.materials[11];
  EXPECT_EQ(c.Lrad, graphite.Lrad);
  EXPECT_EQ(c.ZoverA, graphite.ZoverA);
  EXPECT_NE(c.rho, graphite.rho);
  EXPECT_NE(c.Ipot, graphite.Ipot);
}

TEST_F(BuiltInMaterials, InitAgainRestoresTheBuiltInsAndKeepsHULinks) {
  // Disturbs the registry by dropping LEXAN, emptying the element list and setting flags on HU
  // link 100. Init must rebuild 15 materials and 84 elements but leave the 65536 HU links and
  // their flags as they were.
  mm.materials.pop_back();
  mm.elements.clear();
  mm.HUlinks[100].flags = 3;
  mm.init();
  EXPECT_EQ(mm.materials.size(), 15u);
  EXPECT_EQ(mm.elements.size(), 84u);
  EXPECT_EQ(mm.standardElements.size(), 84u);
  ASSERT_EQ(mm.HUlinks.size(), 65536u);
  EXPECT_EQ(mm.HUlinks[100].flags, 3);
}

TEST_F(BuiltInMaterials, RegistryReportFollowsTheVerbosity) {
  // At verbosity 0 nothing is written. At 3 only the material count is written. At 5 the element
  // table, each material's block and a 75-dash rule follow.
  std::ostringstream quiet;
  mm.info(quiet);
  EXPECT_EQ(quiet.str(), "");
  Verbose[4] = 3;
  std::ostringstream counts;
  mm.info(counts);
  EXPECT_EQ(counts.str(), "Num of defined materials: 15\n\n");
  Verbose[4] = 5;
  std::ostringstream full;
  mm.info(full);
  const std::string text = full.str();
  // rfind with start position 0 only matches at the beginning, so this checks that the text starts
  // with the element header and hydrogen's row.
  EXPECT_EQ(text.rfind("Num of defined elements: 84\n  0    H :   1  1.00012  7701 ?= 1001\n", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find(" 83    U :  92  237.978  7792 ?= 92238\n\nNum of defined materials: 15\n\nMaterial: Vacuum"),
            std::string::npos);
  EXPECT_NE(text.find("Material: LEXAN"), std::string::npos);
  EXPECT_NE(text.find(std::string(75, '-') + "\n\n"), std::string::npos);
  Verbose[4] = 0;
}

}  // namespace
}  // namespace brix
