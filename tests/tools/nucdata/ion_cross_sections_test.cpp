// Carbon-ion reaction cross sections: the host's two tables through their fixed entries, the engine's
// formulas on them, and the GPU table equal to the host formula at every integer energy per nucleon.
#include "ion_reaction_cross_sections.h"
#include "natural_elements.h"
#include "physics/carbon_reaction_cross_sections.h"
#include "physics/carbon_reaction_tables.h"
#include "proton_nuclear_tables.h"
#include "ion_cross_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace brix::nucdata {
namespace {

TEST(CarbonHydrogenTable, FixedEntriesAndMaximum) {
  auto ch = carbonHydrogenTable();
  ASSERT_EQ(ch.size(), 86u);
  const std::pair<int, float> fixed[] = {{0, 76.6765f},  {1, 97.009f},   {2, 115.145f}, {31, 441.485f},
                                         {40, 392.937f}, {84, 209.353f}, {85, 209.475f}};
  for (auto [i, v] : fixed) EXPECT_EQ(ch[i], v) << "entry " << i;
  EXPECT_EQ(std::max_element(ch.begin(), ch.end()) - ch.begin(), 31);
  // Monotone rise to the maximum, fall to entry 84.
  for (int i = 1; i <= 31; ++i) EXPECT_GT(ch[i], ch[i - 1]) << i;
  for (int i = 32; i <= 84; ++i) EXPECT_LT(ch[i], ch[i - 1]) << i;
}

// Inverse kinematics: carbon on hydrogen at E/u is proton on carbon at the same velocity. Between the fixed
// entries the table stays within 7 % of the proton-carbon evaluation above 20 MeV/u (the fixed entry at
// 31.6 MeV/u itself is 5.9 % above it).
TEST(CarbonHydrogenTable, FollowsTheProtonCarbonEvaluationAbove20MeVPerNucleon) {
  auto ch = carbonHydrogenTable();
  const ProtonTarget& c = protonTarget("C12");
  for (int i = 0; i < 86; ++i) {
    double E = carbonHydrogenEnergy(i);
    if (E < 20) continue;
    EXPECT_NEAR(ch[i] / protonNonelasticEvaluation(c, E), 1.0, 0.07) << E;
  }
}

TEST(CarbonCarbonTable, FixedEntriesZerosBelowTheBarrierAndMaximum) {
  auto cc = carbonCarbonTable();
  ASSERT_EQ(cc.size(), 501u);
  for (int k = 0; k <= 98; ++k) EXPECT_EQ(cc[k], 0.f) << k;
  const std::pair<int, float> fixed[] = {{99, 10.3726f},  {100, 49.551f},  {150, 1185.68f}, {199, 1427.27f},
                                         {200, 1427.27f}, {250, 1251.11f}, {300, 926.395f}, {350, 772.341f},
                                         {400, 774.402f}, {450, 782.819f}, {500, 800.6593f}};
  for (auto [k, v] : fixed) EXPECT_EQ(cc[k], v) << "entry " << k;
  EXPECT_EQ(std::max_element(cc.begin(), cc.end()) - cc.begin(), 199);
  for (int k = 0; k < 501; ++k)
    if (k != 199 && k != 200) {
      EXPECT_LT(cc[k], 1427.27f) << k;
    }
}

// Shen-Sihver is the published formula behind the carbon-carbon table: between the fixed entries the table
// stays within the envelope of their corrections (0.87 to 1.0).
TEST(CarbonCarbonTable, StaysNearShenSihver) {
  auto cc = carbonCarbonTable();
  for (int k = 100; k <= 500; ++k) {
    double ss = shenSihverDouble(12.0 * carbonCarbonEnergy(k), 12, 6, 12, 6);
    EXPECT_GT(cc[k] / ss, 0.87) << k;
    EXPECT_LT(cc[k] / ss, 1.001) << k;
  }
}

TEST(CarbonReactionTables, CommittedHostTablesAreTheGeneratorsOwn) {
  auto ch = carbonHydrogenTable();
  auto cc = carbonCarbonTable();
  for (int i = 0; i < kSigR_CH_entries; ++i) EXPECT_EQ(sigR_CH_table[i], ch[i]) << i;
  for (int k = 0; k < kSigR_CC_entries; ++k) EXPECT_EQ(sigR_CC_table[k], cc[k]) << k;
}

TEST(CarbonReactionFormulas, EdgeCases) {
  const float* ch = sigR_CH_table;
  const float* cc = sigR_CC_table;
  // Carbon on hydrogen at 400 MeV/u is beyond the table: its last value.
  EXPECT_EQ(carbonReactionXsec(ch, cc, 4800.f, 12, 6, 1.000115f, 1), 209.475f);
  EXPECT_EQ(carbonCarbonXsec(cc, 1e5f), 800.6593f);
  // 0.9 MeV/u: below the carbon-carbon Coulomb barrier.
  EXPECT_EQ(carbonReactionXsec(ch, cc, 10.8f, 12, 6, 12, 6), 0.f);
  EXPECT_EQ(carbonReactionXsec(ch, cc, 12.f * 0.95f, 12, 6, 12, 6), 0.f);
  // Carbon on carbon reproduces the table entry (same formula in numerator and reference).
  for (int k : {150, 250, 300, 400}) {
    float Eu = static_cast<float>(carbonCarbonEnergy(k) * 1.001);
    EXPECT_NEAR(carbonReactionXsec(ch, cc, 12.f * Eu, 12, 6, 12, 6), cc[k], 0.002 * cc[k]) << k;
  }
}

TEST(IonCrossSectionTable, FixedRowsAndHostAgreement) {
  EXPECT_EQ(kIonXsecRows, kIonXsecRows);
  for (int c = 0; c < kIonXsecColumns; ++c) EXPECT_EQ(kIonXsecTable[0][c], 0.f);
  const float row1[] = {1, 0, 519.839f, 539.534f, 557.75f, 660.452f, 436.739f, 718.677f, 299540};
  for (int c = 0; c < kIonXsecColumns; ++c) EXPECT_EQ(kIonXsecTable[1][c], row1[c]) << c;
  for (int i = 2; i < kIonXsecRows; ++i) {
    EXPECT_EQ(kIonXsecTable[i][0], float(i));
    for (int j = 0; j < 7; ++j) {
      const ElementEntry& el = elementByZ(ionTargetUids()[j] - 7700);
      // Equal on this machine; 2.5e-7 leaves room for another mathematical library's last-place rounding.
      const float host = carbonReactionXsec(sigR_CH_table, sigR_CC_table, 12.f * i, 12, 6, el.A, float(el.Z));
      ASSERT_NEAR(kIonXsecTable[i][1 + j], host, 2.5e-7f * host) << "row " << i << " target " << el.symbol;
    }
    EXPECT_GT(kIonXsecTable[i][8], 0.f);
  }
  // Heavier targets have larger reaction cross sections at therapeutic energies (100 to 400 MeV/u).
  for (int i = 100; i <= 400; i += 50)
    for (int j = 2; j < 7; ++j) EXPECT_GT(kIonXsecTable[i][1 + j], kIonXsecTable[i][j]) << i << " " << j;
}

}  // namespace
}  // namespace brix::nucdata
