// Proton nuclear parameter tables: fixed rows, agreement with the evaluation, the table text.
#include "float_text.h"
#include "generated_sources.h"
#include "proton_nuclear_tables.h"
#include "materials/particle_table.h"
#include "physics/nuclear_elastic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace brix::nucdata {
namespace {

std::string lineOf(const std::string& text, int n) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i <= n && std::getline(in, line); ++i) {
  }
  return line;
}

TEST(ProtonNuclearTables, CarbonFixedRowsMatchThePrintedDigits) {
  const std::string text = protonNuclearTableText(protonNuclearTable(protonTarget("C12")));
  // Column 1 of the 5-MeV row holds the 50-MeV elastic value (see the test below).
  EXPECT_EQ(lineOf(text, 0), "5 572.243 75.5657 1 0 0.2026 0 0 0 0.075 0");
  EXPECT_EQ(lineOf(text, 36), "250 74.4416 209.48 1.957 0.249 0.7622 0.12 0 0.0427 0.0184 0.4726");
}

TEST(ProtonNuclearTables, RowCountsAndEnergyGrids) {
  struct Case { const char* name; int rows; float first; };
  for (const Case c : {Case{"C12", 37, 5}, Case{"N14", 45, 5}, Case{"O16", 36, 6}, Case{"P31", 45, 5},
                       Case{"CA40", 45, 5}}) {
    SCOPED_TRACE(c.name);
    auto rows = protonNuclearTable(protonTarget(c.name));
    ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
    EXPECT_EQ(rows.front()[0], c.first);
    EXPECT_EQ(rows.back()[0], 250.f);
    for (size_t i = 1; i < rows.size(); ++i) {
      EXPECT_GT(rows[i][0], rows[i - 1][0]);
      if (rows[i][0] <= 20) {
        EXPECT_EQ(rows[i][0] - rows[i - 1][0], 1.f);  // 1-MeV steps up to 20 MeV
      }
    }
  }
}

// Above 20 MeV the tables are the evaluated curves (the rows are those curves rounded to six digits).
TEST(ProtonNuclearTables, TablesFollowTheEvaluatedCurvesFrom20To250MeV) {
  for (const auto& t : protonTargets()) {
    for (const auto& r : protonNuclearTable(t)) {
      if (r[0] < 20 || r[0] == 250.f) {
        continue;  // the join below 20 MeV; the fixed carbon row at 250 MeV
      }
      EXPECT_NEAR(r[2] / protonNonelasticEvaluated(t, r[0]), 1.0, 1e-5) << t.name << " at " << r[0] << " MeV";
    }
  }
}

// Published nonelastic cross sections [mb] from 50 to 250 MeV: ICRU Report 63 (2000) evaluations and the
// Carlson (1996) compilation of measured proton reaction cross sections. The tables must meet each point
// within 3 %, about the spread of the measurements in the compilation. (The universal parameterisation used
// before gave 287, 268 and 260 mb for p + 16O at 100, 150 and 200 MeV and 235 mb for p + 12C at 100 MeV.)
TEST(ProtonNuclearTables, NonelasticCrossSectionsMeetPublishedPointsWithin3Percent) {
  constexpr double kTolerance = 0.03;
  struct Point { const char* target; double T; double sigma; };
  const Point points[] = {
      {"C12", 50, 265},  {"C12", 100, 220}, {"C12", 150, 210}, {"C12", 200, 207}, {"C12", 250, 209.5},
      {"O16", 50, 350},  {"O16", 100, 290}, {"O16", 150, 280}, {"O16", 200, 280}, {"O16", 250, 280},
      {"N14", 100, 255}, {"CA40", 100, 575}};
  for (const Point& p : points) {
    const ProtonTarget& t = protonTarget(p.target);
    const auto rows = protonNuclearTable(t);
    // Interpolate the rows linearly, as the transport does.
    double sigma = -1;
    for (size_t i = 1; i < rows.size(); ++i)
      if (rows[i][0] >= p.T) {
        const double f = (p.T - rows[i - 1][0]) / (rows[i][0] - rows[i - 1][0]);
        sigma = rows[i - 1][2] + f * (rows[i][2] - rows[i - 1][2]);
        break;
      }
    EXPECT_NEAR(sigma / p.sigma, 1.0, kTolerance) << p.target << " at " << p.T << " MeV: " << sigma << " mb";
  }
}

// The evaluation against measurement: p + 12C nonelastic about 209 mb at 250 MeV (the fixed row, consistent
// with the compilation of Carlson 1996 within its ~3 % errors); geometric scaling makes O/C approach
// (16/12)^(2/3) = 1.21 at high energy.
TEST(ProtonNuclearTables, EvaluationMatchesMeasuredScale) {
  const ProtonTarget& c = protonTarget("C12");
  const ProtonTarget& o = protonTarget("O16");
  EXPECT_NEAR(protonNonelasticEvaluation(c, 250), 209.48, 0.02 * 209.48);
  EXPECT_NEAR(protonNonelasticEvaluation(o, 250) / protonNonelasticEvaluation(c, 250), 1.21, 0.05);
  // Nonelastic cross sections fall from their maximum near 20 MeV towards 250 MeV.
  for (const char* name : {"C12", "N14", "O16", "P31", "CA40"}) {
    auto rows = protonNuclearTable(protonTarget(name));
    for (size_t i = 1; i < rows.size(); ++i)
      if (rows[i - 1][0] >= 25) {
        EXPECT_LT(rows[i][2], rows[i - 1][2]) << name << " at " << rows[i][0];
      }
  }
}

// Column 1 (proton elastic) holds its 50-MeV value below 50 MeV, as the engine's nuclear elastic model does:
// the fit's T^-2.1 rise below 50 MeV (26.9 b for p + 12C at 5 MeV) is Coulomb scattering, which multiple
// scattering carries. From 50 MeV up the column is what it was before (pinned at 50, 100 and 250 MeV).
TEST(ProtonNuclearTables, ElasticColumnHoldsItsFiftyMeVValueBelowFiftyMeV) {
  struct Case {
    const char* name;
    float at50, at100, at250;  // [mb]
  };
  const Case cases[] = {{"C12", 572.243f, 199.404f, 74.4416f},
                        {"N14", 698.011f, 231.104f, 82.5092f},
                        {"O16", 762.999f, 252.62f, 90.1912f},
                        {"P31", 1185.82f, 392.611f, 140.171f},
                        {"CA40", 1405.46f, 465.331f, 166.134f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int below = 0;
    for (const auto& r : protonNuclearTable(protonTarget(c.name))) {
      if (r[0] <= 50.f) {
        EXPECT_EQ(r[1], c.at50) << r[0] << " MeV";
        ++below;
      }
      if (r[0] == 100.f) {
        EXPECT_EQ(r[1], c.at100);
      }
      if (r[0] == 250.f) {
        EXPECT_EQ(r[1], c.at250);
      }
    }
    EXPECT_GT(below, 20);  // every row from the first energy to 50 MeV
  }
}

// Data and code agree: below 50 MeV the carbon and oxygen columns stand to the engine's nuclear elastic cross
// sections in one fixed ratio, the generator's scale at 50 MeV (within 3 %, the scale that reproduces the
// fixed carbon rows: 1.02 at 50 MeV).
TEST(ProtonNuclearTables, ElasticColumnFollowsTheEnginesModelBelowFiftyMeV) {
  for (const auto& [name, uid] : {std::pair<const char*, int>{"C12", 7706}, {"O16", 7708}}) {
    SCOPED_TRACE(name);
    const float at50 = getXsecEl(kPROTON, uid, 50.0f);
    for (const auto& r : protonNuclearTable(protonTarget(name))) {
      if (r[0] > 50.f) continue;
      EXPECT_EQ(getXsecEl(kPROTON, uid, r[0]), at50) << r[0] << " MeV";
      EXPECT_NEAR(r[1] / at50, 1.0, 0.03) << r[0] << " MeV";
    }
  }
}

TEST(ProtonNuclearTables, MultiplicitiesAreSmoothAndGrowWithEnergyAndTargetSize) {
  auto c = protonNuclearTable(protonTarget("C12"));
  auto ca = protonNuclearTable(protonTarget("CA40"));
  for (size_t i = 1; i < c.size(); ++i) {
    EXPECT_GT(c[i][3], c[i - 1][3]);   // protons
    EXPECT_GT(c[i][10], c[i - 1][10]); // deuterons
    EXPECT_GT(c[i][5], c[i - 1][5]);   // deuteron energy factor
    EXPECT_LE(c[i][5], 1.f);
  }
  EXPECT_GT(ca.back()[3], c.back()[3]);
  EXPECT_GT(ca.back()[10], c.back()[10]);
}

// The committed sources are the generator's output: same text, except that a float literal may differ by a
// unit or two in its last place when the mathematical library of another machine rounds differently.
TEST(ProtonNuclearTables, CommittedSourcesAreUpToDate) {
  auto split = [](const std::string& t) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : t) {
      if (c == ' ' || c == '\n' || c == ',' || c == '{' || c == '}') {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  };
  for (const auto& [rel, text] : generatedSources()) {
    SCOPED_TRACE(rel);
    const auto committed = split(readTextFile(std::string(BRIX_TEST_SOURCE_DIR) + "/" + rel));
    const auto fresh = split(text);
    ASSERT_EQ(committed.size(), fresh.size()) << "regenerate with: gen_nuclear_data sources <repository root>";
    for (size_t i = 0; i < fresh.size(); ++i) {
      if (committed[i] == fresh[i]) continue;
      char* e1 = nullptr;
      char* e2 = nullptr;
      const float a = std::strtof(committed[i].c_str(), &e1), b = std::strtof(fresh[i].c_str(), &e2);
      const bool numbers = std::string(e1) == "f" && std::string(e2) == "f";
      EXPECT_TRUE(numbers && std::fabs(a - b) <= 2.5e-7f * std::fabs(b))
          << "token " << i << ": committed " << committed[i] << ", generated " << fresh[i]
          << " (regenerate with: gen_nuclear_data sources <repository root>)";
    }
  }
}

TEST(ProtonNuclearTables, ShortOrMalformedTextIsRefusedWithTheRow) {
  const std::string text = protonNuclearTableText(protonNuclearTable(protonTarget("C12")));
  try {
    parseNuclearTableText(text.substr(0, text.size() / 2), 37, "C12.txt");
    FAIL() << "short text accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("C12.txt: row"), std::string::npos) << e.what();
  }
  EXPECT_THROW(parseNuclearTableText("5 1 2 x 4 5 6 7 8 9 10\n", 1, "bad.txt"), std::runtime_error);
}

}  // namespace
}  // namespace brix::nucdata
