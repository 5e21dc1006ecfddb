// The committed 2GR tables (data/mcs) as the transport reads them: format, consistency, regeneration,
// and Molière's widths reproduced.
#include "mcs_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace {

using namespace brix::mcs_gen;

const std::string kDataDir = std::string(BRIX_TEST_SOURCE_DIR) + "/data/mcs";

const McsTables& shipped() {
  static const McsTables t = readMcsTables(kDataDir);
  return t;
}

TwoGaussianRutherford cellOf(const McsTables& t, int i, int j) {
  const int k = j * kEnergyBins + i;
  TwoGaussianRutherford p;
  p.w1 = t.values[0][k];
  p.sigmaC = t.values[1][k];
  p.w2 = t.values[2][k];
  p.sigmaT = t.values[3][k];
  p.a = t.values[4][k];
  p.b = t.values[5][k];
  p.m = t.values[6][k];
  return p;
}

TEST(McsTables, FilesHold51RowsOf48NumbersEachEndedByANewline) {
  for (const char* name : kMcsTableNames) {
    std::ifstream in(kDataDir + "/" + name);
    ASSERT_TRUE(in) << name;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      int n = 0;
      double v;
      while (s >> v) ++n;
      EXPECT_EQ(n, 48) << name << " row " << rows;
      ++rows;
    }
    EXPECT_EQ(rows, 51) << name;
    std::ifstream raw(kDataDir + "/" + name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << name;  // a reader needs white space after the last number
  }
}

TEST(McsTables, EveryCellIsAUsableDistribution) {
  const McsTables& t = shipped();
  for (int j = 0; j < kThicknessBins; ++j) {
    for (int i = 0; i < kEnergyBins; ++i) {
      const TwoGaussianRutherford p = cellOf(t, i, j);
      EXPECT_GT(p.w1, 0.0) << i << "," << j;  // 0 would mark an empty cell
      EXPECT_GE(p.w2, 0.0);
      EXPECT_GT(p.a, 0.0);
      EXPECT_NEAR(p.w1 + p.w2 + p.a, 1.0, 3e-7) << i << "," << j;
      EXPECT_GT(p.sigmaC, 0.0);
      EXPECT_GT(p.sigmaT, p.sigmaC);
      EXPECT_GT(p.b, 0.0);
      EXPECT_GT(p.m, 0.5);  // the sampled tail exponent 1/(2m - 1) stays finite
    }
  }
}

// The committed tables against a fresh run of the generator on two whole energy columns (each column
// is fitted from the thickest layer down, so it is regenerated whole).
TEST(McsTables, CommittedColumnsMatchAFreshComputation) {
  for (int i : {0, 20}) {
    const std::vector<McsCell> column = computeMcsColumn(i);
    for (int j = 0; j < kThicknessBins; ++j) {
      const TwoGaussianRutherford file = cellOf(shipped(), i, j), fresh = column[j].params;
      const double got[7] = {file.w1, file.sigmaC, file.w2, file.sigmaT, file.a, file.b, file.m};
      const double want[7] = {fresh.w1, fresh.sigmaC, fresh.w2, fresh.sigmaT, fresh.a, fresh.b, fresh.m};
      for (int k = 0; k < 7; ++k) {
        // Seven printed digits; a different compiler may end a fit a few units further on.
        EXPECT_NEAR(got[k], want[k], 1e-4 * std::fabs(want[k]) + 1e-12)
            << kMcsTableNames[k] << " column " << i << " row " << j;
      }
    }
  }
}

// Molière's widths reproduced by the tables as read: the space angles holding 50 % and 90 % of the
// protons within 1 %, and the 1/e angle of the solid-angle density within 3 %, at cells across the
// grid of many collisions (1 to 236 MeV, 1e-3 to 10 g/cm2). The tail probability beyond 20 chi_c within
// 8 %. The transport scales sigma_c by 1.06 when loading; the files hold Molière's own fit.
TEST(McsTables, ReproduceMolieresWidths) {
  const int cells[][2] = {{0, 10}, {0, 40}, {3, 25}, {10, 50}, {20, 30}, {30, 15}, {47, 20}, {47, 50}};
  for (const auto& c : cells) {
    const int i = c[0], j = c[1];
    const MoliereLayer layer = waterLayer(gridEnergy(i), gridThickness(j));
    ASSERT_GE(layer.omega, kFewCollisions);
    const TwoGaussianRutherford p = cellOf(shipped(), i, j);
    const double chiC = layer.chiC;
    // Molière's containment angles by bisection on its distribution function.
    auto moliereQuantile = [&](double u) {
      double lo = 0.0, hi = 50.0;
      for (int k = 0; k < 45; ++k) {
        const double mid = 0.5 * (lo + hi);
        (moliereDistribution(layer, {mid})[0] < u ? lo : hi) = mid;
      }
      return 0.5 * (lo + hi) * chiC;
    };
    for (double u : {0.5, 0.9}) {
      EXPECT_NEAR(tgrQuantile(p, u) / moliereQuantile(u), 1.0, 0.01) << "T " << gridEnergy(i) << " t "
                                                                       << gridThickness(j) << " u " << u;
    }
    // 1/e widths of the solid-angle densities.
    const double f0 = moliereSolidAngleDensity(layer, {0.0})[0];
    double lo = 0.0, hi = 20.0;
    for (int k = 0; k < 45; ++k) {
      const double mid = 0.5 * (lo + hi);
      (moliereSolidAngleDensity(layer, {mid})[0] > f0 / std::numbers::e ? lo : hi) = mid;
    }
    const double moliere1e = 0.5 * (lo + hi) * chiC;
    const double g0 = tgrSolidAngleDensity(p, 0.0);
    lo = 0.0;
    hi = 20.0 * chiC;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      (tgrSolidAngleDensity(p, mid) > g0 / std::numbers::e ? lo : hi) = mid;
    }
    EXPECT_NEAR(0.5 * (lo + hi) / moliere1e, 1.0, 0.03) << "T " << gridEnergy(i) << " t " << gridThickness(j);
    const double tail = 1.0 - moliereDistribution(layer, {20.0})[0];
    EXPECT_NEAR(tgrSurvival(p, 20.0 * chiC) / tail, 1.0, 0.08) << "T " << gridEnergy(i) << " t " << gridThickness(j);
  }
}

TEST(McsTables, ParseRejectsShortFilesAndNonNumbers) {
  std::vector<double> table(kCells, 0.5);
  const std::string text = mcsTableText(table);
  EXPECT_EQ(parseMcsTable(text, "w1_2GR.txt"), table);
  auto message = [](const std::string& s) {
    try {
      parseMcsTable(s, "w1_2GR.txt");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(text.substr(0, text.size() - 4)), "w1_2GR.txt: 2447 values, expected 2448 (51 rows of 48)");
  EXPECT_EQ(message("0.5 abc" + text), "w1_2GR.txt: value 2 is not a finite number");
  EXPECT_EQ(message("nan " + text), "w1_2GR.txt: value 1 is not a finite number");
  EXPECT_THROW(readMcsTables("/nonexistent"), std::runtime_error);
}

}  // namespace
