// Ionization-detail scoring with a small synthetic database and delta file written by the tests: both
// scoring modes, the sub-step rule, the clipping to the table's range, delta electrons, and the import's
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "physics/ionization_detail_manager.h"
#include "records/step.h"
#include "../support/temp_dir.h"

namespace brix {
namespace {

// Proton energies 1, 2, 4, ... 256 MeV (row(E) = floor(log2 E)); Q1 = the row's energy, Q2 = 1 per cm.
// Delta electrons 1, 2, 4, ... 256 keV; Q1 = 100 + row, Q2 = 1 per electron, track length 0.01 (row+1) cm.
std::string database(int rows = 9) {
  std::ostringstream s;
  s << rows << " 3\nEnergy Q1 Q2\n";
  for (int i = 0; i < rows; ++i) {
    if (i == 4) s << "# a comment and an empty line may stand between the rows\n\n";
    s << (1 << i) << " " << (1 << i) << " 1\n";
  }
  return s.str();
}
std::string deltaFile(bool extraColumn = true) {
  std::ostringstream s;
  s << "delta electrons\nE Q1 Q2 TL\n";
  for (int i = 0; i < 9; ++i) {
    s << 0.001 * (1 << i) << " " << 100 + i << " 1";
    if (extraColumn) s << " " << 0.01 * (i + 1);
    s << "\n";
  }
  return s.str();
}

class IonizationDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    DeltarayProductionThreshold = -1;
    brixtest::writeFile(dir.file("id.db"), database());
    brixtest::writeFile(dir.file("BRIXID_delta.db"), deltaFile());
  }
  void TearDown() override {
    particleManager.reset();
    DeltarayProductionThreshold = -1;
  }
  void import(IonizationDetailManager& m, const std::string& extra) {
    ParsedBlock b;
    b.init("ionizationDetail", "database = " + dir.file("id.db") + "\n" + extra, 1, 0);
    m.import(&b);
  }
  // out after scoring a step from EA to EB with the given track length.
  std::vector<float> score(const IonizationDetailManager& m, double EA, double EB, float tl, float spRatio = 1.f) {
    Step s;
    s.A.T = EA;
    s.B.T = EB;
    s.randState = 0x2545F4914F6CDD1Dull;
    std::vector<float> out(static_cast<std::size_t>(m.nQuantities + 1), -1.f);
    m.Score(s, tl, spRatio, out);
    return out;
  }
  brixtest::TempDir dir;
};

TEST_F(IonizationDetail, ImportBuildsBothTables) {
  IonizationDetailManager m;
  import(m, "select = [Q2, Q1]");
  EXPECT_TRUE(m.lActive);
  EXPECT_EQ(m.nrows, 9);
  EXPECT_EQ(m.nQuantities, 2);
  EXPECT_EQ(m.Ncol, 3);
  EXPECT_EQ(m.Ncol_delta, 4);
  EXPECT_EQ(m.componentNames, (std::vector<std::string>{"E", "Q2", "Q1"}));
  EXPECT_EQ(m.getComponentName(0), "TL");
  EXPECT_EQ(m.getComponentName(2), "Q1");
  EXPECT_EQ(m.getComponentName(3), "unknown");
  // Row 3 (8 MeV) of the main table in selection order, row 3 (8 keV) of the delta table.
  EXPECT_EQ(std::vector<float>(m.IDLUT.begin() + 9, m.IDLUT.begin() + 12), (std::vector<float>{8, 1, 8}));
  EXPECT_EQ(std::vector<float>(m.IDLUT_delta.begin() + 12, m.IDLUT_delta.begin() + 16),
            (std::vector<float>{0.008f, 1, 103, 0.04f}));
  EXPECT_FLOAT_EQ(m.EminLUT, 1.f);
  EXPECT_FLOAT_EQ(m.EmaxLUT, 256.f);
  EXPECT_FLOAT_EQ(m.fLog2IdxLUT, static_cast<float>(1 / std::log(2.0)));
  EXPECT_EQ(m.mode, 2);
  // Without "select" every quantity, in database order.
  IonizationDetailManager all;
  Verbose[kVerbosityInput] = 3;
  testing::internal::CaptureStdout();
  import(all, "");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("scoring quantities: all\n"), std::string::npos);
  EXPECT_EQ(all.componentNames, (std::vector<std::string>{"E", "Q1", "Q2"}));
}

TEST_F(IonizationDetail, ModeOneTakesTheQuantitiesAtTheUpperEnergy) {
  IonizationDetailManager m;
  import(m, "mode = 1");
  // 10 -> 9 MeV over 0.5 cm: the 8-MeV row.
  EXPECT_EQ(score(m, 10, 9, 0.5f), (std::vector<float>{0.5f, 4.f, 0.5f}));
}

TEST_F(IonizationDetail, ModeTwoAveragesOverSubSteps) {
  IonizationDetailManager m;
  import(m, "");
  // 9 -> 7 MeV: 22.2 % loss, 23 sub-steps at 9 - (k + 0.5) 2/23 MeV; 12 lie at or above 8 MeV (row 8),
  // 11 below (row 4).
  const std::vector<float> out = score(m, 9, 7, 2.3f);
  EXPECT_FLOAT_EQ(out[0], 2.3f);
  EXPECT_NEAR(out[1], 0.1 * (12 * 8 + 11 * 4), 1e-4);
  EXPECT_NEAR(out[2], 2.3, 1e-5);
}

// One sub-step per percent of relative loss, halves up, plus one: 0.49 % gives one, 0.5 % two.
TEST_F(IonizationDetail, SubStepCountFollowsTheRelativeLoss) {
  IonizationDetailManager m;
  import(m, "debug = true");
  auto subSteps = [&](double EB) {
    testing::internal::CaptureStdout();
    score(m, 100, EB, 1.f);
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::string line;
    int n = 0;
    std::getline(out, line);  // "tracklen DE %..."
    while (std::getline(out, line) && !line.empty()) ++n;
    return n;
  };
  EXPECT_EQ(subSteps(99.51), 1);
  EXPECT_EQ(subSteps(99.5), 2);
  EXPECT_EQ(subSteps(98.0), 3);
  EXPECT_EQ(subSteps(100.0), 1);  // no loss: one sub-step at the upper energy
  const std::vector<float> still = score(m, 100, 100, 0.7f);
  EXPECT_EQ(still, (std::vector<float>{0.7f, 0.7f * 64, 0.7f}));
}

TEST_F(IonizationDetail, StepsAreClippedToTheTable) {
  for (int mode : {1, 2}) {
    IonizationDetailManager m;
    import(m, "mode = " + std::to_string(mode));
    const std::vector<float> untouched{-1, -1, -1};
    EXPECT_EQ(score(m, 300, 256, 1.f), untouched) << "ends at the last energy";
    EXPECT_EQ(score(m, 1, 0.5, 1.f), untouched) << "starts at the first energy";
    // 1.5 -> 0.5 MeV: only the part above 1 MeV counts, half of the track.
    const std::vector<float> low = score(m, 1.5, 0.5, 1.f);
    EXPECT_FLOAT_EQ(low[0], 0.5f);
    EXPECT_FLOAT_EQ(low[1], 0.5f);  // the 1-MeV row
    // 300 -> 250 MeV: clipped at 256 MeV, 6/50 of the track; mode 1 takes the row of 256 MeV itself,
    // mode 2's sub-steps lie between 250 and 256 MeV (the 128-MeV row).
    const std::vector<float> high = score(m, 300, 250, 1.f);
    EXPECT_NEAR(high[0], 0.12f, 1e-6);
    EXPECT_NEAR(high[1], 0.12f * (mode == 1 ? 256 : 128), 1e-4);
  }
}

TEST_F(IonizationDetail, DeltaElectronsAddTheirTabulatedContributions) {
  DeltarayProductionThreshold = 0.01f;  // 10 keV
  IonizationDetailManager m;
  import(m, "mode = 1; lDeltarayOnTheFly = true");
  // 100 MeV: Tmax = 0.229 MeV. Half of a 1 MeV loss goes to electrons above the threshold.
  const std::vector<float> proton = score(m, 100, 99, 1.f, 1.f);  // spRatio 1: nothing for electrons
  EXPECT_EQ(proton, (std::vector<float>{1.f, 64.f, 1.f}));
  Step s;
  s.A.T = 100;
  s.B.T = 99;
  s.randState = 0x2545F4914F6CDD1Dull;
  uint64_t rng = s.randState;
  const std::vector<float> e = spManager.Split_T_delta_to_n_elec(rng, 100.f, 0.5f, 0.01f, 0.2292f);
  ASSERT_FALSE(e.empty());
  double tl = 1, q1 = 64, q2 = 1, sum = 0;
  for (float ek : e) {
    EXPECT_GE(ek, 0.01f);
    EXPECT_LE(ek, 0.23f);
    const int r = static_cast<int>(std::floor(std::log2(ek / 0.001f)));  // the delta table's row
    tl += 0.01 * (r + 1);
    q1 += 100 + r;
    q2 += 1;
    sum += ek;
  }
  EXPECT_LE(sum, 0.5 + 1e-5);
  std::vector<float> out(3, 0.f);
  m.Score(s, 1.f, 0.5f, out);
  EXPECT_NEAR(out[0], tl, 1e-5);
  EXPECT_NEAR(out[1], q1, 1e-3);
  EXPECT_NEAR(out[2], q2, 1e-5);
  EXPECT_EQ(s.randState, rng);  // the draws come from the step's own stream
  // Tmax not above the threshold: no electrons, only the proton part, no draws.
  DeltarayProductionThreshold = 1.f;
  const uint64_t before = s.randState;
  std::fill(out.begin(), out.end(), 0.f);
  m.Score(s, 1.f, 0.5f, out);
  EXPECT_EQ(out, proton);
  EXPECT_EQ(s.randState, before);
}

// Delta energies outside the delta table's range are clamped to its first or last row instead of
// indexing outside the table; the main table's row at its last energy stays inside too.
TEST_F(IonizationDetail, RowsAreClampedToTheTables) {
  IonizationDetailManager m;
  import(m, "");
  EXPECT_EQ(m.rowDelta(1e-5f), 0);
  EXPECT_EQ(m.rowDelta(0.0005f), 0);
  EXPECT_EQ(m.rowDelta(0.003f), 1);
  EXPECT_EQ(m.rowDelta(0.256f), 8);
  EXPECT_EQ(m.rowDelta(5.f), 8);
  EXPECT_EQ(m.row(256.f), 8);
  EXPECT_EQ(m.row(1000.f), 8);
  // A narrow table (many rows per e-fold): an energy far above it gives a row index beyond the int range,
  // which must still land on the last row rather than wrap to a negative one.
  m.fLog2IdxLUT = 1e9f;
  EXPECT_EQ(m.row(300.f), 8);
  m.fLog2IdxLUT_delta = 1e9f;
  EXPECT_EQ(m.rowDelta(300.f), 8);
}

TEST_F(IonizationDetail, ImportRefusals) {
  struct Case {
    std::string block;
    const char* message;
  };
  brixtest::writeFile(dir.file("one.db"), database(1));
  std::filesystem::create_directories(dir.file("short"));  // a delta file without its track-length column
  brixtest::writeFile(dir.file("short/id.db"), database());
  brixtest::writeFile(dir.file("short/BRIXID_delta.db"), deltaFile(false));
  const std::string db = "database = " + dir.file("id.db") + "\n";
  const Case cases[] = {
      {"", "error: file not found: "},
      {"database = " + dir.file("none.db"), "error: file not found: "},
      {db + "select = [E]", "error: energy E cannot be requested as scoring quantity"},
      {db + "select = [Q1, Q7]", "error: requested quantities not found in the database"},
      {db + "mode = 3", "error: allowed scoring modes are: 1 and 2"},
      {db + "mode = x", "Error:  "},
      {db + "lDeltarayOnTheFly = true", "you have to supply the energy threshold for deltaray production"},
      {db + "selekt = [Q1]", "Unknown parameters were found, which have not been parsed:"},
      {"database = " + dir.file("one.db"), "at least two rows are needed"},
      {"database = " + dir.file("short/id.db"), "error: num cols do not match \n\t expected: 4\n\t   loaded: 3"},
  };
  for (const Case& c : cases) {
    IonizationDetailManager m;
    ParsedBlock b;
    b.init("ionizationDetail", c.block, 1, 0);
    EXPECT_EXIT(m.import(&b), ::testing::ExitedWithCode(1), c.message) << c.block;
  }
}

// Every row of both tables is checked as read, named by its file, line and column: energies above 0 and
// rising (the rows are looked up by energy; a row out of order was read at another energy than its own),
// values finite in single precision, where the tables are kept, and track lengths not negative.
TEST_F(IonizationDetail, RowValuesOutsideTheirRangesAreRefusedNamingTheLine) {
  struct Case {
    bool delta;        // the delta-electron table, else the main one
    std::string from;  // a row of the table, changed to
    std::string to;
    const char* message;
  };
  const Case cases[] = {
      {false, "4 4 1\n", "1 4 1\n", "id.db, line 5, column 1 (Energy): 1 does not rise above the energy"},
      {false, "16 16 1\n", "8 16 1\n", "id.db, line 9, column 1 (Energy): 8 does not rise"},
      {false, "1 1 1\n", "0 1 1\n", "id.db, line 3, column 1 (Energy): 0 is not a positive energy"},
      {false, "2 2 1\n", "2 1e300 1\n",
       "id.db, line 4, column 2 (Q1): 1e+300 is not a finite number in single"},
      {true, "0.002 101 1 0.02\n", "0.002 101 1 -0.02\n",
       "BRIXID_delta.db, line 4, column 4 (track length): -0.02 is negative"},
      {true, "0.004 102 1 0.03\n", "0.004 102 -1e40 0.03\n", "BRIXID_delta.db, line 5, column 3 (Q2)"},
      {true, "0.008 103 1 0.04\n", "0.001 103 1 0.04\n", "BRIXID_delta.db, line 6, column 1 (Energy)"},
  };
  for (const Case& c : cases) {
    std::string text = c.delta ? deltaFile() : database();
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    brixtest::writeFile(dir.file("id.db"), c.delta ? database() : text);
    brixtest::writeFile(dir.file("BRIXID_delta.db"), c.delta ? text : deltaFile());
    std::string expected;  // the message as a regular expression: its brackets, points and signs literal
    for (const char* p = c.message; *p != '\0'; ++p) {
      if (std::string("()[].+*?").find(*p) != std::string::npos) expected += '\\';
      expected += *p;
    }
    IonizationDetailManager m;
    EXPECT_EXIT(import(m, ""), ::testing::ExitedWithCode(1), "error: the database .*" + expected) << c.to;
  }
}

TEST(IonizationDetailTables, ReaderAcceptsNumbersOnly) {
  EXPECT_TRUE(checkIfItIsNumeric("1.5e3"));
  EXPECT_TRUE(checkIfItIsNumeric("-2"));
  EXPECT_FALSE(checkIfItIsNumeric("1.5abc"));
  EXPECT_FALSE(checkIfItIsNumeric("word"));
  brixtest::TempDir dir;
  brixtest::writeFile(dir.file("a.txt"), "h1\nh2\n1 2\n\n# c\n3 4\n");
  EXPECT_EQ(loadtxt(dir.file("a.txt"), 2), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  // A number below the double range is a number (it underflows to zero), not a fault that ends the program.
  brixtest::writeFile(dir.file("tiny.txt"), "h1\nh2\n0.5 1e-503\n");
  const auto tiny = loadtxt(dir.file("tiny.txt"), 2);
  ASSERT_EQ(tiny.size(), 1u);
  ASSERT_EQ(tiny[0].size(), 2u);
  EXPECT_EQ(tiny[0][1], 0.0);
  brixtest::writeFile(dir.file("b.txt"), "h1\nh2\n1 2\n #c\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(loadtxt(dir.file("b.txt"), 2).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Non-numeric token '#c' found on line 4\n");
  brixtest::writeFile(dir.file("c.txt"), "h1\nh2\n1 2\n3\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(loadtxt(dir.file("c.txt"), 2).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Line 4 does not have 2 columns.\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(loadtxt(dir.file("a.txt"), 9).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: File has fewer lines than the number of lines to skip.\n");
}

}  // namespace
}  // namespace brix
