#include "radiobiology/rbe_table_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "materials/particle_table.h"
#include "support/temp_dir.h"

namespace {

using brix::RBE_TableModel;

// Rows "proton" and "carbon" on the grid 0, 1, 10, 100 MeV/u.
const char* const kTable =
    "# alpha and beta of a test tissue\n"
    "Particles = 2 \"proton\" \"carbon\"\n"
    "KineticEnergyPerNucleon = 4 0 1 10 100\n"
    "   proton/AlphaLEMI = 4 0.5 0.4 0.2 0.1\n"
    "proton/BetaLEMI = 4 0.04 0.04 0.05 0.05\n"
    "\n"
    "carbon/AlphaLEMI = 4 2.0 1.5 1.0 0.3\n"
    "carbon/BetaLEMI = 4 0.09 0.09 0.08 0.06\n";

class TableModels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& v : brix::Verbose) v = 0;
    brix::particleManager.reset();
    brix::particleManager.init();
    savedOut = brix::outputDir;
    brix::outputDir = dir.str();
  }
  void TearDown() override {
    brix::outputDir = savedOut;
    brix::particleManager.reset();
    brix::RBE_TableModel::Dose.clear();
    brix::RBE_TableModel::AlphaX.clear();
    brix::RBE_TableModel::BetaX.clear();
  }
  static int idx(const char* name) {
    for (int k = 0; k < brix::Npart; ++k)
      if (brix::particleManager.idx2name(uint8_t(k)) == name) return k;
    return -1;
  }
  brixtest::TempDir dir;
  std::string savedOut;
};

// The init messages go to standard output; a death test reads standard error.
void initToStderr(RBE_TableModel& m, const std::string& text) {
  std::cout.rdbuf(std::cerr.rdbuf());
  m.init(text.c_str());
}

TEST_F(TableModels, GridLayoutAndLookups) {
  brix::RBE_LEMI m;
  m.init(kTable);
  ASSERT_EQ(m.particles.size(), 2u);
  EXPECT_EQ(m.particles[1], "carbon");
  // 1 zero-energy value + 201 points from 1 to 100 MeV/u (100 per decade).
  ASSERT_EQ(m.alphaTu[0].size(), 202u);
  EXPECT_EQ(m.sqrtBetaTu[1].size(), 202u);
  EXPECT_FLOAT_EQ(m.Tumin[0], 1.0f);
  EXPECT_FLOAT_EQ(m.Tumax[0], 100.0f);
  EXPECT_NEAR(m.fLog2Idx[0], 200.0 / std::log(100.0), 1e-3);

  const int p = idx("PROTON");
  float a = 0, s = 0;
  struct Case {
    float Tu, alpha, beta;
  } cases[] = {
      {0.0f, 0.5f, 0.04f},    // zero energy: the file's first value
      {0.5f, 0.45f, 0.04f},   // halfway to Tumin: mean of the values at 0 and 1
      {10.0f, 0.2f, 0.05f},   // a grid point of the file
      {5.5f, 0.3f, 0.045f},   // between file points: linear in energy
      {250.0f, 0.1f, 0.05f},  // above the last energy: the last value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tu);
    m.getRBE_alpha_sqrtBeta(p, c.Tu, a, s);
    // Linear resampling onto 2.3 % log steps reproduces a piecewise-linear table to f32 rounding.
    EXPECT_NEAR(a, c.alpha, 2e-6);
    EXPECT_NEAR(s * s, c.beta, 2e-6);
  }
  // Rows serve particles by name prefix: deuterons and tritons use the proton row, carbon isotopes the
  // carbon row, others none.
  for (const char* name : {"DEUTERON", "TRITON"}) {
    m.getRBE_alpha_sqrtBeta(idx(name), 10.0f, a, s);
    EXPECT_NEAR(a, 0.2f, 2e-6) << name;
  }
  for (const char* name : {"CARBON12", "CARBON11"}) {
    m.getRBE_alpha_sqrtBeta(idx(name), 10.0f, a, s);
    EXPECT_NEAR(a, 1.0f, 2e-6) << name;
    EXPECT_NEAR(s, std::sqrt(0.08f), 2e-6) << name;
  }
  m.getRBE_alpha_sqrtBeta(idx("HELIUM4"), 10.0f, a, s);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(s, 0.0f);

  // The rows as read, beside the dense sample of the lookup.
  const std::string alphaFile = brixtest::readFile(dir.file("RBE/LEMI_alpha.txt"));
  EXPECT_EQ(alphaFile, "# KinEnergy proton carbon \n0 0.5 2 \n1 0.4 1.5 \n10 0.2 1 \n100 0.1 0.3 \n");
  m.checkTables();
  EXPECT_NE(brixtest::readFile(dir.file("RBE/LEMI_beta_check.txt")).find("# KinEnergy proton carbon \n"),
            std::string::npos);
}

TEST_F(TableModels, MKMNeedsOnlyAlphaAndTakesBetaFromTheTissue) {
  brix::RBE_MKMPIDE m;
  std::string text = kTable;
  for (std::string::size_type k; (k = text.find("LEMI")) != std::string::npos;) text.replace(k, 4, "MKMPIDE");
  m.init(text.c_str());
  EXPECT_TRUE(m.sqrtBetaTu[0].empty());
  float a = 0, s = 1;
  m.getRBE_alpha_sqrtBeta(idx("PROTON"), 10.0f, a, s);
  EXPECT_NEAR(a, 0.2f, 2e-6);
  EXPECT_EQ(s, 0.0f);
  EXPECT_FALSE(std::filesystem::exists(dir.file("RBE/MKMPIDE_beta.txt")));

  // Two voxels: one with deposits (alpha 0.3 dose-averaged), one without.
  brix::RBE_TableModel::Dose = {2.0, 2.0};
  brix::RBE_TableModel::AlphaX = {0.1f, 0.1f};
  brix::RBE_TableModel::BetaX = {0.05f, 0.05f};
  m.edepSum = {4.0, 0.0};
  m.alpha = {1.2, 0.0};
  m.calculate();
  EXPECT_NEAR(m.alpha[0], 0.3, 1e-12);
  EXPECT_NEAR(m.beta[0], 0.05, 1e-7);
  // alphaX Dx + betaX Dx^2 = 0.3 x 2 + 0.05 x 4 = 0.8 -> Dx = 2.4244 (R = 2): RBE 1.2122.
  const double Dx = (-0.1 + std::sqrt(0.01 + 4 * 0.05 * 0.8)) / (2 * 0.05);
  EXPECT_NEAR(m.RBE[0], Dx / 2.0, 1e-5);
  EXPECT_EQ(m.RBE[1], 0.0);
  EXPECT_EQ(m.alpha[1], 0.0);
  EXPECT_EQ(m.beta[1], 0.0);
}

TEST_F(TableModels, LEMBetaIsTheSquareOfTheDoseAveragedRootBeta) {
  brix::RBE_LEMI m;
  m.init(kTable);
  brix::RBE_TableModel::Dose = {5e-5};  // low-dose form
  brix::RBE_TableModel::AlphaX = {0.1f};
  brix::RBE_TableModel::BetaX = {0.05f};
  m.edepSum = {2.0};
  m.alpha = {0.8};
  m.beta = {0.4};
  m.calculate();
  EXPECT_NEAR(m.alpha[0], 0.4, 1e-12);
  EXPECT_NEAR(m.beta[0], 0.04, 1e-12);
  EXPECT_NEAR(m.RBE[0], (0.04 / 0.1) * 5e-5 + 0.4 / 0.1, 1e-5);
}

TEST_F(TableModels, FormatErrorsEndTheRun) {
  auto replaced = [](std::string from, std::string to) {
    std::string t = kTable;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text, message;
  } cases[] = {
      {replaced("proton/AlphaLEMI = 4 0.5", "proton/AlphaLEMI = 3 0.5"),
       "Error in proton/AlphaLEMI list parsing: wrong number of points\nFound: 3 Expected: 4\n"},
      {replaced("carbon/BetaLEMI = 4 0.09 0.09 0.08 0.06", "carbon/BetaLEMI = 4 0.09 0.09 x 0.06"),
       "Error in  carbon/BetaLEMI list parsing\nNum expected values: 4\nNum successfully read values: 2\n"},
      {replaced("Particles", "Particle"), "Error: cannot find input line for Particles\n"},
      {replaced("carbon/AlphaLEMI", "carbon/AlphaLEM"), "Error: cannot find values for carbon/AlphaLEMI\n"},
      {replaced("\"proton\" \"carbon\"", "\"proton\"\"carbon\""), "Error in Particles string list parsing\n"},
      {replaced("4 0 1 10 100", "4 0 1 10 y"), "Error in  KineticEnergyPerNucleon list parsing\n3\n"},
      {replaced("4 0 1 10 100", "4 0 10 1 100"), "Error in  KineticEnergyPerNucleon list parsing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    brix::RBE_LEMI m;
    EXPECT_EXIT(initToStderr(m, c.text), ::testing::ExitedWithCode(1), ::testing::HasSubstr(c.message));
  }
}

TEST_F(TableModels, NegativeAlphaStopsTheLookup) {
  brix::RBE_LEMI m;
  m.init(kTable);
  // init refuses a negative alpha in the file; the lookup keeps its guard: alpha negative from 31 MeV/u on.
  for (std::size_t k = 151; k < m.alphaTu[0].size(); ++k) m.alphaTu[0][k] = -0.1f;
  float a, s;
  m.getRBE_alpha_sqrtBeta(idx("PROTON"), 2.0f, a, s);  // still positive there
  EXPECT_GT(a, 0.0f);
  auto lookup = [&] {
    std::cout.rdbuf(std::cerr.rdbuf());
    m.getRBE_alpha_sqrtBeta(idx("PROTON"), 90.0f, a, s);
  };
  EXPECT_EXIT(lookup(), ::testing::ExitedWithCode(1), "fatal error: TableBasedRBEModel alpha lookup 0 90");
}

// Every energy and every value is checked where it is read: the refusal names the file, the line and the
// value. The axis (1e-30 and 1e30 MeV/u) crashed the row lookup; NaN, inf, values beyond single
// precision, a zero on the logarithmic grid, negative, equal and falling energies, and alphas and betas
// that are not finite, negative or beyond their ceilings are refused alike, as are the format errors.
TEST_F(TableModels, BadEnergiesAndValuesAreRefusedNamingFileLineAndValue) {
  auto replaced = [](std::string from, std::string to) {
    std::string t = kTable;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string energies = "KineticEnergyPerNucleon = 4 0 1 10 100";
  const std::string axis = "KineticEnergyPerNucleon = ";
  struct Case {
    std::string text;
    int line;                 // the line the message names
    std::string value, rule;  // words the message must hold
  } cases[] = {
      {replaced(energies, axis + "5 0 1e-30 10 100 1e+30"), 3, "energy 2 of 5 (1e-30 MeV/u)",
       "1e-06 to 1e+06"},
      {replaced(energies, axis + "4 0 1 10 1e+30"), 3, "energy 4 of 4 (1e+30 MeV/u)", "1e-06 to 1e+06"},
      {replaced(energies, axis + "4 0 1 nan 100"), 3, "energy 3 of 4 (nan MeV/u)", "not a finite number"},
      {replaced(energies, axis + "4 0 1 10 inf"), 3, "energy 4 of 4 (inf MeV/u)", "not a finite number"},
      {replaced(energies, axis + "4 0 1 10 1e39"), 3, "energy 4 of 4 (1e39 MeV/u)", "not a finite number"},
      {replaced(energies, axis + "4 -1 1 10 100"), 3, "energy 1 of 4 (-1 MeV/u)", "below 0"},
      {replaced(energies, axis + "4 0 0 10 100"), 3, "energy 2 of 4 (0 MeV/u)", "logarithmic grid"},
      {replaced(energies, axis + "4 0 1 10 10"), 3, "energy 4 of 4 (10 MeV/u)", "not above energy 3 (10)"},
      {replaced(energies, axis + "4 0 10 1 100"), 3, "energy 3 of 4 (1 MeV/u)", "not above energy 2 (10)"},
      {replaced(energies, axis + "4 0 1 10 x"), 3, "energy 4 of 4 is \"x\", not a number", "list parsing"},
      {replaced("0.5 0.4 0.2 0.1", "0.5 nan 0.2 0.1"), 4, "value 2 of 4 (at 1 MeV/u) is nan",
       "from 0 to 100"},
      {replaced("0.5 0.4 0.2 0.1", "0.5 0.4 -0.2 0.1"), 4, "value 3 of 4 (at 10 MeV/u) is -0.2",
       "alpha [1/Gy]"},
      {replaced("0.5 0.4 0.2 0.1", "0.5 0.4 0.2 1e30"), 4, "value 4 of 4 (at 100 MeV/u) is 1e30",
       "from 0 to 100"},
      {replaced("0.09 0.09 0.08 0.06", "0.09 inf 0.08 0.06"), 8, "value 2 of 4 (at 1 MeV/u) is inf",
       "beta [1/Gy2]"},
      {replaced("0.09 0.09 0.08 0.06", "-0.09 0.09 0.08 0.06"), 8, "value 1 of 4 (at 0 MeV/u) is -0.09",
       "beta"},
      {replaced("0.09 0.09 0.08 0.06", "0.09 0.09 0.08 1e39"), 8, "value 4 of 4 (at 100 MeV/u) is 1e39",
       "beta"},
      {replaced("proton/AlphaLEMI = 4 0.5", "proton/AlphaLEMI = 3 0.5"), 4, "Found: 3 Expected: 4",
       "wrong number of points"},
      {replaced("\"proton\" \"carbon\"", "\"proton\"\"carbon\""), 2, "after name 1 (\"proton\")",
       "Particles string list parsing"},
      // A byte-order mark inside a line is an invisible bad byte: the message names it.
      {replaced("0.5 0.4 0.2 0.1", "0.5 0.4 \xEF\xBB\xBF" "0.2 0.1"), 4, "successfully read values: 2",
       "(it holds a byte-order mark, U+FEFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    brix::RBE_LEMI m;
    m.tablePath = "inp/tissue.txt";
    const std::string where = "in the RBE table inp/tissue.txt, line " + std::to_string(c.line) + ": ";
    EXPECT_EXIT(initToStderr(m, c.text), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::HasSubstr(c.value), ::testing::HasSubstr(c.rule),
                                 ::testing::HasSubstr(where)));
  }
  // A key defined twice names both lines; a missing key says that no line defines it.
  brix::RBE_LEMI twice;
  twice.tablePath = "inp/tissue.txt";
  EXPECT_EXIT(
      initToStderr(twice, std::string(kTable) + "proton/BetaLEMI = 4 0.04 0.04 0.05 0.05\n"),
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("in the RBE table inp/tissue.txt, lines 5, 9: proton/BetaLEMI is defined"));
  brix::RBE_LEMI missing;
  missing.tablePath = "inp/tissue.txt";
  EXPECT_EXIT(initToStderr(missing, replaced("carbon/AlphaLEMI", "carbon/AlphaLEM")),
              ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("in the RBE table inp/tissue.txt: no line defines carbon/AlphaLEMI"));
  EXPECT_EXIT(initToStderr(missing, replaced("carbon/AlphaLEMI", "\xEF\xBB\xBF" "carbon/AlphaLEMI")),
              ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("no line defines carbon/AlphaLEMI (it holds a byte-order mark, U+FEFF"));
  // The model without beta tables reads its alphas under the same rule.
  std::string mkm = replaced("0.5 0.4 0.2 0.1", "0.5 0.4 0.2 inf");
  for (std::string::size_type k; (k = mkm.find("LEMI")) != std::string::npos;) mkm.replace(k, 4, "MKMPIDE");
  brix::RBE_MKMPIDE m;
  m.tablePath = "inp/mkm.txt";
  EXPECT_EXIT(initToStderr(m, mkm), ::testing::ExitedWithCode(1),
              ::testing::AllOf(::testing::HasSubstr("proton/AlphaMKMPIDE list parsing"),
                               ::testing::HasSubstr("value 4 of 4 (at 100 MeV/u) is inf"),
                               ::testing::HasSubstr("in the RBE table inp/mkm.txt, line 4: ")));
}

// The widest grid accepted, from 1 eV/u to 1 TeV/u after a zero-energy point, with zero alphas and betas
// and values at the ceilings: loaded, and looked up finitely across it (Tu / Tumin stays within single
// precision), the values at the file's energies returned.
TEST_F(TableModels, ValuesAtTheEdgesOfTheirRangesLoadAndLookUp) {
  const std::string text =
      "Particles = 1 \"proton\"\n"
      "KineticEnergyPerNucleon = 4 0 1e-6 1 1e6\n"
      "proton/AlphaLEMI = 4 0 100 0.5 0\n"
      "proton/BetaLEMI = 4 0 0.05 100 0\n";
  brix::RBE_LEMI m;
  m.init(text.c_str());
  EXPECT_EQ(m.alphaTu[0].size(), 1u + 1201u);  // 12 decades, 100 per decade
  struct Case {
    float Tu, alpha, beta;
  } cases[] = {{0.0f, 0.0f, 0.0f},
               {1e-6f, 100.0f, 0.05f},
               {1.0f, 0.5f, 100.0f},
               {1e6f, 0.0f, 0.0f},
               {1e30f, 0.0f, 0.0f}};
  float a = -1, s = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tu);
    m.getRBE_alpha_sqrtBeta(idx("PROTON"), c.Tu, a, s);
    EXPECT_NEAR(a, c.alpha, 1e-5f * std::max(1.0f, c.alpha));
    EXPECT_NEAR(s * s, c.beta, 1e-5f * std::max(1.0f, c.beta));
  }
  // Just below the top of the grid, in its last interval: finite values between the interval's ends.
  m.getRBE_alpha_sqrtBeta(idx("PROTON"), 9.99e5f, a, s);
  EXPECT_TRUE(a >= 0.0f && a < 0.02f) << a;
  EXPECT_TRUE(s * s >= 0.0f && s * s < 2.3f) << s;
}

}  // namespace
