// The activation package: switchboard and resampled rows, the step scoring, the atom-density factors,
// the block and the search for tables in the data repository and the user's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"
#include "physics/activation_manager.h"
#include "../support/temp_dir.h"

namespace brix {
namespace {

CrossSectionLoader table(const std::string& text) {
  std::istringstream in(text);
  return CrossSectionLoader("t", in);
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    matManager = MaterialManager();
    matManager.init();
    regManager.regions.clear();
  }
  void TearDown() override {
    matManager.materials.clear();
    regManager.regions.clear();
  }
  int mat(const char* name) {
    const int i = matManager.findMat(name);
    EXPECT_GE(i, 0) << name;
    return i;
  }
};

// Oxygen to C11, N13 and O15 with constant rows of 10, 20 and 30 mb above 0 MeV.
void initWaterTables(ActivationManager& am) {
  am.InitialiseManager(8, {8, 8, 8}, {"O15", "C11", "N13"},
                       {table("0 30\n300 30\n"), table("0 10\n300 10\n"), table("0 20\n300 20\n")});
}

TEST_F(Activation, WaterHasOneOxygenSlotPerIsotopeInSortedOrder) {
  ActivationManager am;
  initWaterTables(am);
  EXPECT_EQ(am.nCrossSections, 3);
  ASSERT_EQ(am.num_scorers, 3);
  EXPECT_EQ(am.scorerNames, (std::vector<std::string>{"C11", "N13", "O15"}));  // whatever the block's order
  EXPECT_EQ(am.getScorerName(0), "C11");
  const int water = mat("Water");
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(am.getNumPaths(water, j), 1);
    EXPECT_NEAR(am.getFractionalWeight(water, j, 0), 1.0 / 3.0, 1e-6);
    // Component j (sorted) is fed by pathway 1, 2, 0 (block order O15, C11, N13).
    EXPECT_EQ(am.getCSLocation(water, j, 0), (j + 1) % 3);
  }
  EXPECT_EQ(am.ZActivators[7].numPaths, 3);
  EXPECT_EQ(am.ZActivators[0].numPaths, 0);  // hydrogen: no pathway
  EXPECT_EQ(am.scorerStride, 4);              // one slot at most: 2*1 + 2
  EXPECT_EQ(am.materialStride, 12);
  // A material without oxygen scores nothing.
  std::vector<float> out(3, -1.f);
  am.ScoreMat(mat("Al"), 1.f, 100.f, out);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
  // Water: sigma * x * L.
  am.ScoreMat(water, 2.f, 100.f, out);
  EXPECT_FLOAT_EQ(out[0], 10.f * 2.f / 3.f);
  EXPECT_FLOAT_EQ(out[2], 30.f * 2.f / 3.f);
}

TEST_F(Activation, CarbonAndOxygenShareTheC11Cell) {
  ActivationManager am;
  am.InitialiseManager(8, {6, 8}, {"C11", "C11"}, {table("0 5\n300 5\n"), table("0 7\n300 7\n")});
  const int pmma = mat("PMMA");  // H8 C5 O2: carbon before oxygen
  ASSERT_EQ(am.num_scorers, 1);
  ASSERT_EQ(am.getNumPaths(pmma, 0), 2);
  EXPECT_EQ(am.getCSLocation(pmma, 0, 0), 0);
  EXPECT_EQ(am.getCSLocation(pmma, 0, 1), 1);
  EXPECT_NEAR(am.getFractionalWeight(pmma, 0, 0), 5.0 / 15.0, 1e-6);
  EXPECT_NEAR(am.getFractionalWeight(pmma, 0, 1), 2.0 / 15.0, 1e-6);
  EXPECT_EQ(am.scorerStride, 6);  // maxMaxPaths 2
  std::vector<float> out(1);
  am.ScoreMat(pmma, 1.f, 50.f, out);
  EXPECT_NEAR(out[0], 5.0 * 5 / 15 + 7.0 * 2 / 15, 1e-5);
}

// Interpolation on the 1 MeV grid and the clamp at and above the last point: the last point of a row is
// used as it stands, and nothing of the following row is read (the fault mended here read one point past
// the row, i.e. the next row's first point, times a zero weight: a NaN or Inf there poisoned the score).
TEST_F(Activation, LookupAtOrAboveTheLastEnergyUsesTheLastPoint) {
  ActivationManager am;
  am.InitialiseManager(8, {8, 8}, {"C11", "O15"}, {table("0 0\n300 300\n"), table("0 1\n300 1\n")});
  const int water = mat("Water");
  std::vector<float> out(2);
  am.ScoreMat(water, 3.f, 150.f, out);
  EXPECT_FLOAT_EQ(out[0], 150.f);  // exactly on a grid point
  am.ScoreMat(water, 3.f, 150.5f, out);
  EXPECT_FLOAT_EQ(out[0], 150.5f);  // between points
  am.csLUT[301] = std::nanf("");    // the point after row 0
  for (float T : {300.f, 350.f, 1e6f}) {
    am.ScoreMat(water, 3.f, T, out);
    EXPECT_FLOAT_EQ(out[0], 300.f) << T;
    EXPECT_FLOAT_EQ(am.get_cs(0, T), 300.f) << T;
  }
  EXPECT_FLOAT_EQ(am.get_cs(0, 42.25f), 42.25f);
}

TEST_F(Activation, RescalingWeightsAreTargetAtomsPerVolume) {
  ActivationManager am;
  initWaterTables(am);
  Region r{};
  r.nn = {2, 5, 1};
  float rho[10];
  int16_t imat[10];
  for (int i = 0; i < 10; ++i) rho[i] = 1.f + 0.1f * i, imat[i] = static_cast<int16_t>(mat("Water"));
  imat[9] = static_cast<int16_t>(mat("PMMA"));
  r.rho = rho;
  r.Imat = imat;
  r.isHomogeneous = 0;
  // Water: mean atomic mass (2 m_H + m_O) / 3 = 6.005 u (IUPAC masses); atoms per cm3 x 1e-27 at 1 g/cm3.
  // Tolerance 0.1 %: the element table carries its own rounding of the standard atomic weights.
  const double water = 6.0221409e-4 / ((2 * 1.00794 + 15.9994) / 3);
  const std::vector<float> w = am.getRescalingWeights(r);
  ASSERT_EQ(w.size(), 10u);
  EXPECT_NEAR(w[0], water, 1e-3 * water);
  EXPECT_NEAR(w[5], 1.5 * water, 1e-3 * water);
  const double pmma = 6.0221409e-4 / ((8 * 1.00794 + 5 * 12.0107 + 2 * 15.9994) / 15);
  EXPECT_NEAR(w[9], 1.9 * pmma, 1e-3 * pmma);
  r.isHomogeneous = 1;
  const std::vector<float> h = am.getRescalingWeights(r);
  for (float v : h) EXPECT_EQ(v, h[0]);
  EXPECT_NEAR(h[0], water, 1e-3 * water);
}

// A voxel material without elements has no target atoms (mean atomic mass 0): refused with a message
// instead of dividing by zero.
TEST_F(Activation, MaterialWithoutElementsIsRefused) {
  ActivationManager am;
  initWaterTables(am);
  Region r{};
  r.ID = "target";
  r.nn = {1, 1, 1};
  float rho = 1.f;
  int16_t imat = static_cast<int16_t>(mat("Vacuum"));
  r.rho = &rho;
  r.Imat = &imat;
  r.isHomogeneous = 1;
  EXPECT_EXIT(am.getRescalingWeights(r), ::testing::ExitedWithCode(1),
              "activation scoring in region 'target': material 'Vacuum' has no elements");
  // Also at set-up, when a region scoring activation holds it.
  regManager.regions.resize(1);
  Region& s = regManager.regions[0];
  s.ID = "target";
  s.nn = {1, 1, 1};
  s.rho = &rho;
  s.Imat = &imat;
  s.isHomogeneous = 1;
  s.scorerManager.addScorer(activationScorer, 1);
  EXPECT_EXIT(initWaterTables(am), ::testing::ExitedWithCode(1), "material 'Vacuum' has no elements");
  imat = static_cast<int16_t>(mat("Water"));
  initWaterTables(am);
  EXPECT_EQ(s.scorerManager.scorers[0].ncomp, 3);  // the scorer gets one component per isotope
  s.Imat = nullptr;
}

class ActivationImport : public Activation {
 protected:
  void SetUp() override {
    Activation::SetUp();
    dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  }
  // A fresh manager imports the block text; stdout is returned.
  std::string import(ActivationManager& am, const std::string& text) {
    ParsedBlock b;
    b.init("activation", text, 1, 0);
    testing::internal::CaptureStdout();
    am.import(&b);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ActivationImport, DefaultsLoadTheBuiltInTables) {
  ActivationManager am;
  const std::string out = import(am, "");
  EXPECT_EQ(am.isotopes, (std::vector<std::string>{"C11", "N13", "O15"}));
  EXPECT_EQ(am.userCSPolicy, "no");
  EXPECT_EQ(am.crossSectionDir, "data/activation/Geant4.10.06.03/BIC");
  // The six built-in pathways, C, N, O in increasing Z, block order within each.
  EXPECT_EQ(am.nCrossSections, 6);
  EXPECT_EQ(am.scorerNames, (std::vector<std::string>{"C11", "N13", "O15"}));
  // 16O(p,pn)15O in water at 100 MeV: about 42 mb x 1/3 per cm of path (generator's table).
  std::vector<float> s(3);
  am.ScoreMat(mat("Water"), 1.f, 100.f, s);
  EXPECT_NEAR(s[2], 42.f / 3.f, 1.f);
  EXPECT_EQ(out, "");  // verbosity 0: nothing
}

TEST_F(ActivationImport, OptionsAndTheirNotices) {
  ActivationManager am;
  Verbose[kVerbosityActivation] = 3;
  std::string out = import(am, "isotopes = [O15, C11]; userCSPolicy = Yes\nphysicsGeant4Version = Geant4.11\n");
  EXPECT_NE(out.find("userCSPolicy='Yes' not supported\nCurrently only supports: 'yes', 'no', 'only'\n"
                     "Setting to default: 'no'\n"),
            std::string::npos);
  EXPECT_EQ(out.find("Only using Geant4 based cross sections"), std::string::npos);
  EXPECT_NE(out.find("Geant4 physics, Geant4.11 not supported"), std::string::npos);
  EXPECT_NE(out.find("CROSSSECTIONDIR      = data/activation/Geant4.10.06.03/BIC"), std::string::npos);
  EXPECT_NE(out.find("Isotopes to score:\n\tO15\n\tC11\n"), std::string::npos);
  EXPECT_EQ(am.scorerNames, (std::vector<std::string>{"C11", "O15"}));
  EXPECT_EQ(am.getScorerName(0), "C11");
  // An isotope without any table draws a warning and the run goes on.
  ActivationManager b;
  Verbose[kVerbosityActivation] = 0;
  out = import(b, "isotopes = [C11, Na22]");
  EXPECT_NE(out.find("WARNING: No production pathways for activation of 'Na22'"), std::string::npos);
  EXPECT_EQ(b.num_scorers, 1);
}

TEST_F(ActivationImport, UserTablesWinOrStandAlone) {
  brixtest::TempDir dir;
  brixtest::writeFile(dir.file("cs_O_O15.txt"), "0 100\n300 100\n");
  ActivationManager yes;
  std::string out = import(yes, "isotopes = [O15, C11]; userCSPolicy = yes; userCSPath = " + dir.str());
  std::vector<float> s(2);
  yes.ScoreMat(mat("Water"), 3.f, 100.f, s);
  EXPECT_FLOAT_EQ(s[1], 100.f);  // the user's O15 table
  EXPECT_GT(s[0], 0.f);          // the built-in C11 row, where the user gives none
  ActivationManager only;
  out = import(only, "isotopes = [O15, C11]; userCSPolicy = only; userCSPath = " + dir.str());
  EXPECT_EQ(only.nCrossSections, 1);  // no C11 table of the user's, nothing built in
  EXPECT_NE(out.find("WARNING: No production pathways for activation of 'C11'"), std::string::npos);
}

// A table that fails its checks stops the set-up with status 1, naming the table, the line and the value,
// whatever the policy: in place of the user's table the run would score the built-in one (or drop the
// pathway), and in place of a damaged built-in one nothing.
TEST_F(ActivationImport, TablesThatFailTheirChecksEndTheRun) {
  brixtest::TempDir dir;
  struct Case {
    const char* table;
    const char* policy;
    const char* message;
  };
  const Case cases[] = {
      {"garbage\n", "yes", "cs_O_C11.txt, line 1 .garbage.: Encountered non numerical value"},
      {"garbage\n", "only", "cs_O_C11.txt, line 1 .garbage.: Encountered non numerical value"},
      {"0 10\n100 -5\n300 10\n", "yes", "line 2 .-5.: Cross sections must be positive"},
      {"0 10\n100 1e30\n300 10\n", "yes", "line 2 .1e.30.: Cross sections must be at most 10000 mb"},
      {"0 10\n100 20\n50 10\n", "yes", "line 3 .50.: Energies must be ordered"},
  };
  for (const Case& c : cases) {
    brixtest::writeFile(dir.file("cs_O_C11.txt"), c.table);
    ActivationManager am;
    ParsedBlock b;
    b.init("activation",
           std::string("isotopes = [C11]; userCSPolicy = ") + c.policy + "; userCSPath = " + dir.str(), 1, 0);
    EXPECT_EXIT(am.import(&b), ::testing::ExitedWithCode(1),
                std::string("Error: activation cross-section table .*") + c.message +
                    "..The activation of C11 from O would be scored with another table than this one")
        << c.table;
  }
}

TEST_F(ActivationImport, BlockErrorsEndTheRun) {
  struct Case {
    const char* block;
    const char* message;
  };
  const Case cases[] = {
      {"isotopes = [C11, 11C]", "11C: not an acceptable isotope name"},
      {"isotopes = C11 N13", "C11 N13: not an acceptable isotope name"},
      {"isotopes = [C]", "C: not an acceptable isotope name"},
      {"isotopes = [Cu1234]", "Cu1234: not an acceptable isotope name"},
      {"hadronicPhysicsModel = QMD", "Error:  "},
      {"outputInterpolatedCS = maybe", "Error:  "},
      {"isotope = [C11]", "Unknown parameters were found, which have not been parsed:"},
      {"isotopes = [Na22]", "WARNING: activation manager found no useable cross sections/had no isotopes to score"},
      {"userCSPolicy = only; userCSPath = /nonexistent/", "found no useable cross sections"},
  };
  for (const Case& c : cases) {
    ActivationManager am;
    ParsedBlock b;
    b.init("activation", c.block, 1, 0);
    EXPECT_EXIT(am.import(&b), ::testing::ExitedWithCode(1), c.message) << c.block;
  }
}

TEST_F(ActivationImport, AcceptedIsotopeNamesAndTheResampledTables) {
  brixtest::TempDir dir;
  ActivationManager am;
  outputDir = dir.str();
  import(am, "isotopes = [C11, Na22, Be7, Cu, O15]; outputInterpolatedCS = true");
  const std::string o15 = brixtest::readFile(dir.file("activation/interpolated_cs/O_O15.txt"));
  std::istringstream in(o15);
  std::string line;
  int n = 0;
  std::getline(in, line);
  EXPECT_EQ(line, "0 0");  // below the 16O(p,pn) threshold
  for (n = 1; std::getline(in, line); ++n) {
  }
  EXPECT_EQ(n, 301);
}

}  // namespace
}  // namespace brix
