// Tests of the built-in stoichiometric CT calibration: file layout, reproducibility and physics.
#include "hu_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/mhd_reader.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brix {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

/// The calibration as the engine's column importer sees it: the "matColumns:" words and the "mat:" rows.
struct ParsedCalibration {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

ParsedCalibration parseColumns(const std::string& text) {
  ParsedCalibration p;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.rfind("matColumns:", 0) == 0) {
      EXPECT_TRUE(p.columns.empty()) << "a second matColumns: line";
      p.columns = words(line.substr(11));
    } else if (line.rfind("mat:", 0) == 0) {
      EXPECT_FALSE(p.columns.empty()) << "mat: row before matColumns:";
      p.rows.push_back(words(line.substr(4)));
    } else {
      EXPECT_EQ(line[0], '#') << "stray line: " << line;
    }
  }
  return p;
}

/// Density and RMSP at an integer HU, interpolated linearly between the rows as the engine does.
struct Interpolated {
  double rho, rmsp;
};
Interpolated interpolate(const std::vector<CalibrationRow>& rows, int hu) {
  for (size_t i = 1; i < rows.size(); ++i) {
    if (hu <= rows[i].hu) {
      const CalibrationRow& a = rows[i - 1];
      const CalibrationRow& b = rows[i];
      const double t = double(hu - a.hu) / double(b.hu - a.hu);
      return {a.rho + (b.rho - a.rho) * t, a.rmsp + (b.rmsp - a.rmsp) * t};
    }
  }
  ADD_FAILURE() << "HU " << hu << " beyond the calibration";
  return {0, 0};
}

class HUCalibrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rows_ = new std::vector<CalibrationRow>(buildHUCalibration()); }
  static void TearDownTestSuite() { delete rows_; }
  static std::vector<CalibrationRow>* rows_;
};
std::vector<CalibrationRow>* HUCalibrationTest::rows_ = nullptr;

TEST_F(HUCalibrationTest, BuiltFileIsReproducedAndFollowsTheColumnFormat) {
  const std::string built = readFile(BRIX_TEST_HU2MATERIALS_FILE);
  ASSERT_FALSE(built.empty()) << "build did not make " << BRIX_TEST_HU2MATERIALS_FILE;
  EXPECT_EQ(built, formatHUCalibration(*rows_));

  const ParsedCalibration p = parseColumns(built);
  std::vector<std::string> expected = {"HU", "rho", "RMSP", "Lrad"};
  for (const char* symbol : kCalibrationElementSymbols) expected.push_back(symbol);
  ASSERT_EQ(p.columns, expected);
  ASSERT_EQ(p.rows.size(), rows_->size());

  int previous = -1000000;
  for (const auto& row : p.rows) {
    ASSERT_EQ(row.size(), p.columns.size()) << "row " << row[0];
    size_t used = 0;
    const int hu = std::stoi(row[0], &used);
    EXPECT_EQ(used, row[0].size()) << "HU must be an integer: " << row[0];
    EXPECT_GT(hu, previous) << "HU rows must ascend strictly";
    EXPECT_GE(hu, -32768);
    EXPECT_LE(hu, 32767);
    previous = hu;
    EXPECT_GT(std::stod(row[1]), 0.0) << "rho at HU " << hu;
    EXPECT_GT(std::stod(row[2]), 0.0) << "RMSP at HU " << hu;
    EXPECT_GT(std::stod(row[3]), 0.0) << "Lrad at HU " << hu;
    double sum = 0;
    for (size_t c = 4; c < row.size(); ++c) {
      const double w = std::stod(row[c]);
      EXPECT_GE(w, 0.0);
      sum += w;
    }
    EXPECT_NEAR(sum, 100.0, 1e-9) << "weights of HU " << hu << " must sum to 100 %";
  }
  // From air (at most -1000 HU) to beyond +2000 HU.
  EXPECT_LE(std::stoi(p.rows.front()[0]), -1000);
  EXPECT_GT(std::stoi(p.rows.back()[0]), 2000);
}

TEST_F(HUCalibrationTest, GroupsAreContiguousAndEveryGroupHasRows) {
  const auto& groups = tissueGroups();
  ASSERT_FALSE(groups.empty());
  for (size_t g = 1; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].huFirst, groups[g - 1].huLast + 1) << groups[g].name;
    EXPECT_LE(groups[g].huFirst, groups[g].huLast) << groups[g].name;
  }
  std::set<int> seen;
  for (const CalibrationRow& r : *rows_) {
    seen.insert(r.group);
    const TissueGroup& g = groups[size_t(r.group)];
    EXPECT_GE(r.hu, g.huFirst);
    EXPECT_LE(r.hu, g.huLast);
  }
  EXPECT_EQ(seen.size(), groups.size());
  // Each group starts and ends with a row, so no interpolation crosses a group boundary by more than 1 HU.
  for (size_t g = 0; g < groups.size(); ++g) {
    bool first = false, last = false;
    for (const CalibrationRow& r : *rows_) {
      first |= r.group == int(g) && r.hu == groups[g].huFirst;
      last |= r.group == int(g) && r.hu == groups[g].huLast;
    }
    EXPECT_TRUE(first && last) << groups[g].name;
  }
}

TEST_F(HUCalibrationTest, RowsReproduceThePublishedDensityFitAtEveryHU) {
  // The fit's nodes, read off directly.
  EXPECT_DOUBLE_EQ(calibrationDensity(-1000), 0.00121);
  EXPECT_DOUBLE_EQ(calibrationDensity(-98), 0.93);
  EXPECT_DOUBLE_EQ(calibrationDensity(100), 1.1199);
  EXPECT_DOUBLE_EQ(calibrationDensity(101), 1.0762);
  EXPECT_NEAR(calibrationDensity(1600), 1.9642, 1e-12);
  EXPECT_DOUBLE_EQ(calibrationDensity(-1024), 0.00121);
  for (int hu = rows_->front().hu; hu <= rows_->back().hu; ++hu)
    ASSERT_NEAR(interpolate(*rows_, hu).rho, calibrationDensity(hu), 1e-9 * calibrationDensity(hu)) << hu;
}

TEST(HUCalibrationPhysics, WaterAndAirAgreeWithReferenceValues) {
  std::array<double, kCalibrationElements> water{}, air{};
  water[0] = 11.19;  // H
  water[3] = 88.81;  // O
  air[1] = 0.0124;   // C
  air[2] = 75.5267;  // N
  air[3] = 23.1781;  // O
  air[9] = 1.2827;   // Ar
  // ICRU 37 bound-atom I-values give 75.3 eV for water (the engine's water has 75 eV) and 86 eV for air
  // (ICRU 37 recommends 85.7 eV).
  EXPECT_NEAR(braggMeanExcitationEnergy(water, false), 75.3, 0.1);
  EXPECT_NEAR(braggMeanExcitationEnergy(air, true), 85.7, 0.9);
  // Radiation lengths of the Review of Particle Physics: water 36.08, dry air 36.62 g/cm2.
  EXPECT_NEAR(radiationLength(water), 36.08, 0.02);
  EXPECT_NEAR(radiationLength(air), 36.62, 0.02);
  // Water with its own Bragg I-value stops like the engine's water within 0.1 % (0.3 eV in I).
  const double ref = protonMassStoppingPower(water, 75.0, 1.0, false, kRmspProtonEnergy);
  EXPECT_NEAR(protonMassStoppingPower(water, braggMeanExcitationEnergy(water, false), 1.0, false,
                                      kRmspProtonEnergy) / ref, 1.0, 1e-3);
  // NIST PSTAR, water, 100 MeV: 7.289 MeV cm2/g; air 6.443 (ratio 0.884) within 1 %.
  EXPECT_NEAR(ref, 7.289, 0.073);
  EXPECT_NEAR(protonMassStoppingPower(air, 85.7, 0.001205, true, kRmspProtonEnergy) / ref, 0.884, 0.009);
}

// Relative stopping powers (RSP = RMSP x rho) of reference tissues, evaluated where the calibration's
// density equals the tissue's (ICRU Report 46 / Woodard and White, Br. J. Radiol. 59 (1986) 1209):
// inflated lung 0.26, adipose tissue 0.95, brain 1.04, skeletal muscle 1.05, cortical bone 1.92 g/cm3.
// Published values for these tissues (measured: Schaffner and Pedroni, Phys. Med. Biol. 43 (1998) 1579;
// computed from the tissue compositions: Yang et al., Phys. Med. Biol. 57 (2012) 4095) lie in: lung
// 0.25-0.27, adipose 0.95-0.99, brain 1.03-1.05, muscle 1.03-1.05, cortical bone 1.66-1.78. The margin is
// 2 % (lung, soft tissue) and 3 % (bone): a 10 % change of the tissue I-value moves RSP by about 1.2 %
// (soft tissue) to 1.3 % (bone) at 100 MeV, and published compositions and densities differ as much.
TEST_F(HUCalibrationTest, RelativeStoppingPowersFallInPublishedRanges) {
  struct Case {
    const char* tissue;
    double rho;      // [g/cm3]
    int huLo, huHi;  // tissue group(s) where the calibration holds this tissue
    double lo, hi;   // accepted RSP
  };
  const Case cases[] = {
      {"lung (inflated)", 0.26, -950, -121, 0.245, 0.275},
      {"adipose tissue", 0.95, -120, -23, 0.93, 1.01},
      {"brain", 1.04, 8, 79, 1.01, 1.07},
      {"skeletal muscle", 1.05, 8, 79, 1.01, 1.07},
      {"cortical bone", 1.92, 1500, 3071, 1.61, 1.83},
  };
  for (const Case& c : cases) {
    int best = c.huLo;
    for (int hu = c.huLo; hu <= c.huHi; ++hu)
      if (std::fabs(interpolate(*rows_, hu).rho - c.rho) < std::fabs(interpolate(*rows_, best).rho - c.rho))
        best = hu;
    const Interpolated at = interpolate(*rows_, best);
    ASSERT_NEAR(at.rho, c.rho, 0.005) << c.tissue << ": density not reached in its group";
    const double rsp = at.rmsp * at.rho;
    EXPECT_GE(rsp, c.lo) << c.tissue << " at " << best << " HU";
    EXPECT_LE(rsp, c.hi) << c.tissue << " at " << best << " HU";
  }
}

TEST_F(HUCalibrationTest, MassStoppingPowerFollowsHydrogenAndCalciumContent) {
  // Hydrogen-rich fat stops more per gram than water, calcium-rich bone less: RMSP falls from adipose
  // through soft tissue to cortical bone, and falls monotonically through the bone groups.
  auto rmspOf = [&](const char* name) {
    for (const CalibrationRow& r : *rows_)
      if (std::string(tissueGroups()[size_t(r.group)].name) == name) return r.rmsp;
    ADD_FAILURE() << name;
    return 0.0;
  };
  EXPECT_GT(rmspOf("adipose tissue 3"), 1.015);
  EXPECT_NEAR(rmspOf("soft tissue 3"), 0.99, 0.01);
  EXPECT_LT(rmspOf("cortical bone"), 0.9);
  double previous = 2;
  for (const CalibrationRow& r : *rows_) {
    if (r.hu < 120) continue;
    EXPECT_LE(r.rmsp, previous) << r.hu;
    previous = r.rmsp;
  }
}

TEST(HUCalibrationPhysics, RatioToWaterBarelyDependsOnEnergy) {
  // One therapeutic energy serves: from 50 to 250 MeV the ratio moves by under 0.5 % for soft tissue and
  // under 1 % for bone (the I-value enters through ln(2 m c^2 beta^2 gamma^2 / I), which changes slowly).
  for (const TissueGroup& g : tissueGroups()) {
    if (g.isGas) continue;
    std::array<double, kCalibrationElements> water{};
    water[0] = 11.19;
    water[3] = 88.81;
    const double ipot = braggMeanExcitationEnergy(g.weights, false);
    auto ratio = [&](double e) {
      return protonMassStoppingPower(g.weights, ipot, 1.0, false, e) /
             protonMassStoppingPower(water, 75.0, 1.0, false, e);
    };
    const double r100 = ratio(100);
    const double tolerance = g.huFirst >= 120 ? 0.01 : 0.005;
    EXPECT_NEAR(ratio(50) / r100, 1.0, tolerance) << g.name;
    EXPECT_NEAR(ratio(250) / r100, 1.0, tolerance) << g.name;
  }
}

TEST_F(HUCalibrationTest, CoversEveryCTNumberOfTheBuiltInHeadPhantom) {
  tag_mhd_header h;
  ASSERT_EQ(read_mhd_header(BRIX_TEST_MRHEAD_FILE, h), 0);
  std::vector<short> hu;
  ASSERT_EQ(get_mhd_data<short>(h, hu), 0);
  ASSERT_FALSE(hu.empty());
  const auto [lo, hi] = std::minmax_element(hu.begin(), hu.end());
  EXPECT_GE(*lo, rows_->front().hu);
  EXPECT_LE(*hi, rows_->back().hu);
}

TEST(HUCalibrationWrite, ReportsAnUnwritablePath) {
  const std::string path = std::string(BRIX_TEST_BINARY_DIR) + "/no-such-dir/HU2Materials.txt";
  EXPECT_NE(writeHUCalibration(path).find(path), std::string::npos);
}

}  // namespace
}  // namespace brix
