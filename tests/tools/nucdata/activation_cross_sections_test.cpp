// Activation cross-section tables: the package's file checks, and peaks where the published data put them.
#include "activation_cross_sections.h"
#include "float_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brix::nucdata {
namespace {

const ActivationPathway& pathway(const std::string& element, const std::string& isotope) {
  for (const auto& p : activationPathways())
    if (p.element == element && p.isotope == isotope) return p;
  throw std::runtime_error("no pathway " + element + " -> " + isotope);
}

// The built files, read and resampled as the activation package does (301 points, 0 to 300 MeV).
std::vector<float> builtRow(const ActivationPathway& p) {
  const std::string path = std::string(BRIX_TEST_ACTIVATION_DIR) + "/" + activationTableName(p);
  return resampleActivationTable(readActivationTable(readTextFile(path), path), 301, 0.f, 300.f);
}

TEST(ActivationTables, EveryBuiltTablePassesTheFileChecks) {
  ASSERT_EQ(activationPathways().size(), 6u);
  for (const auto& p : activationPathways()) {
    SCOPED_TRACE(activationTableName(p));
    const std::string path = std::string(BRIX_TEST_ACTIVATION_DIR) + "/" + activationTableName(p);
    const std::string text = readTextFile(path);
    EXPECT_EQ(text, activationTableText(p));
    auto pts = readActivationTable(text, path);
    EXPECT_FLOAT_EQ(pts.front().first, static_cast<float>(p.threshold));
    EXPECT_EQ(pts.front().second, 0.f);
    EXPECT_EQ(pts.back().first, 300.f);
    EXPECT_EQ(activationRepositoryEntry(p), "data/activation/Geant4.10.06.03/BIC/" + activationTableName(p));
  }
}

TEST(ActivationTables, TheFileChecksRefuseMalformedTables) {
  struct Case { const char* text; const char* message; };
  const Case cases[] = {
      {"# E sigma\n1 2\n", "Encountered non numerical value"},
      {".5 1\n1 2\n", "Encountered non numerical value"},
      {"5\n", "Unknown format for CS file"},
      {"", "Unknown format for CS file"},
      {"1 2\n", "CS file needs more than 2 points"},
      {"1 2\n1 3\n", "Energies must be ordered"},
      {"3 0 10\n1\n2\n", "Inconsistent number of points in file"},
      {"3.0 0 10\n1\n2\n3\n", "For LUT format first value must be an integer"},
      {"3 10 0\n1\n2\n3\n", "Emax must be greater than Emin"},
      {"-1 2\n3 4\n", "Energies must be positive"},
      {"1 0\n2 0\n", "No non-zero cross sections found"},
      // Found by fuzzing: "nan" passed the ordering check and sent the resampling past the table's end.
      {"1 2\nnan 3\n4 5\n", "Encountered non numerical value"},
      {"3 0 inf\n1\n2\n3\n", "Encountered non numerical value"},
      // A table cut short: its last row holds one number where the rows hold two (or two on a grid).
      {"1 2\n2 3\n164\n", "A row holds one number"},
      {"3 0 10\n1\n69.5 1\n3\n", "A row holds more than the one cross section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      readActivationTable(c.text, "t.txt");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("t.txt"), std::string::npos);
    }
  }
  // A LUT header 3 0 10 with 1 2 3 gives (0,1) (5,2) (10,3); blank lines are passed over, every row read.
  auto lut = readActivationTable("3 0 10\n1\n\n2\n3\n", "lut");
  ASSERT_EQ(lut.size(), 3u);
  EXPECT_EQ(lut[1], (std::pair<float, float>{5.f, 2.f}));
  // An empty line ends a two-column table: what follows is no part of it.
  EXPECT_EQ(readActivationTable("1 2\n2 3\n\n4 5\n", "two").size(), 2u);
}

// Found by fuzzing: a resampling energy equal to the table's first energy ran past the end of the points.
// The LUT form 5 10 50 gives points at 10, 20, ..., 50 MeV; the grid 1..300 MeV hits 10 MeV exactly.
TEST(ActivationTables, ResamplingOnTheFirstPointReadsItsValue) {
  const auto pts = readActivationTable("5 10 50\n0\n10\n60\n40\n20\n", "cs_lut.txt");
  const std::vector<float> v = resampleActivationTable(pts, 300, 1.f, 300.f);
  ASSERT_EQ(v.size(), 300u);
  EXPECT_EQ(v[8], 0.f);    // 9 MeV: below the table
  EXPECT_EQ(v[9], 0.f);    // 10 MeV: the first point
  EXPECT_EQ(v[14], 5.f);   // 15 MeV: half-way to the second point
  EXPECT_EQ(v[19], 10.f);  // 20 MeV: the second point
  EXPECT_EQ(v[49], 20.f);  // 50 MeV: the last point
  EXPECT_EQ(v[299], 20.f);
}

// Every table starts at its reaction's threshold, E = -Q (1 + m_p / M_target), with Q from the mass excesses
// of the 2016 atomic mass evaluation [MeV]. 0.02 MeV covers the rounding of the mass excesses and the
// non-relativistic kinematics (the relativistic correction is Q / 2M, under 0.02 MeV here).
TEST(ActivationTables, EveryTableStartsAtItsReactionThreshold) {
  const double p = 7.2890, n = 8.0713, d = 13.1357, a = 2.4249;  // mass excesses: proton, neutron, d, alpha
  const double c11 = 10.6506, c12 = 0, n13 = 5.3453, n14 = 2.8634, o15 = 2.8555, o16 = -4.7370;
  struct Case { const char* element; const char* isotope; double q, targetMass; };
  const Case cases[] = {
      {"C", "C11", c12 - c11 - n, 12.0},            // 12C(p,pn)11C
      {"N", "C11", n14 + p - a - c11, 14.003},      // 14N(p,a)11C
      {"N", "N13", n14 + p - d - n13, 14.003},      // 14N(p,d)13N, below the (p,pn) channel
      {"O", "C11", o16 - c11 - a - n, 15.995},      // 16O(p,apn)11C
      {"O", "N13", o16 + p - a - n13, 15.995},      // 16O(p,a)13N
      {"O", "O15", o16 - o15 - n, 15.995},          // 16O(p,pn)15O: 16.65 MeV
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " -> " + c.isotope);
    EXPECT_NEAR(pathway(c.element, c.isotope).threshold, -c.q * (1 + 1.007276 / c.targetMass), 0.02);
  }
  EXPECT_NEAR(pathway("O", "O15").threshold, 16.65, 0.02);
}

// Peaks and plateaus against the published data (per pathway in the generator), element cross sections
// (abundance-weighted). Tolerances: the 1-MeV resampling grid places a peak within +-1 MeV of the curve's.
TEST(ActivationTables, PeaksSitWherePublishedDataPutThem) {
  struct Case {
    const char* element; const char* isotope; float eLo, eHi, sLo, sHi;  // peak window [MeV], [mb]
  };
  const Case cases[] = {
      {"C", "C11", 23, 27, 85, 95},    // 12C(p,pn)11C: ~90 mb near 25 MeV (IAEA monitor data)
      {"N", "C11", 6.5, 8.5, 235, 260}, // 14N(p,a)11C: ~250 mb near 7.5 MeV (IAEA-TECDOC-1211)
      {"O", "O15", 25, 35, 54, 64},    // 16O(p,pn)15O: ~60 mb near 30 MeV (Kitwanga et al. 1990)
      {"O", "N13", 7, 9, 50, 65},      // 16O(p,a)13N: resonant region near 8 MeV
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " -> " + c.isotope);
    const auto& p = pathway(c.element, c.isotope);
    auto row = builtRow(p);
    auto peak = std::max_element(row.begin(), row.end());
    float ePeak = static_cast<float>(peak - row.begin());
    EXPECT_GE(ePeak, c.eLo);
    EXPECT_LE(ePeak, c.eHi);
    EXPECT_GE(*peak, c.sLo);
    EXPECT_LE(*peak, c.sHi);
    for (int e = 0; e < p.threshold; ++e) EXPECT_EQ(row[e], 0.f) << e << " MeV is below threshold";
  }
  // High-energy plateaus: 12C(p,pn)11C about 44 mb at 200 MeV (Measday 1966), 16O(p,pn)15O about 40 mb at
  // 150 MeV (Valentin 1965), 16O(p,x)11C about 11 mb at 100 MeV.
  EXPECT_NEAR(builtRow(pathway("C", "C11"))[200], 44, 4);
  EXPECT_NEAR(builtRow(pathway("O", "O15"))[150], 40, 4);
  EXPECT_NEAR(builtRow(pathway("O", "C11"))[100], 11, 2);
  // Carbon -> 11C dominates over oxygen -> 11C at every therapeutic energy above its threshold.
  auto c11 = builtRow(pathway("C", "C11"));
  auto o11 = builtRow(pathway("O", "C11"));
  for (int e = 22; e <= 300; ++e) EXPECT_GT(c11[e], o11[e]) << e;
}

}  // namespace
}  // namespace brix::nucdata
