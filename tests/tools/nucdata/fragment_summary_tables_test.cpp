// The GPU engine's carbon-fragmentation summary tables: the committed arrays are proper cumulative
// distributions and carry the kinematics of projectile fragmentation (Goldhaber momentum widths, spectators
// at the beam velocity, more abrasion on heavier targets).
#include "fragment_summary_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fragment_tables.h"  // the committed engine arrays (gpu/)

namespace brix::nucdata {
namespace {

static_assert(kFragKinds == brix::kFragInteractionKinds && kFragSamplingColumns == brix::kFragSamplingKinds &&
              kFragETargets == brix::kFragEThetaTargets && kFragEFragments == brix::kFragEThetaFragments &&
              kFragEParams == brix::kFragEThetaParams);

constexpr int kTargetH = 0, kTargetCa = 5;  // rows of the sampling table
constexpr int kEtH = 0;                      // H1 in the energy-angle table

TEST(FragmentSummaryTables, SamplingRowsAreCumulativeDistributions) {
  for (int t = 0; t < brix::kFragInteractionKinds; ++t) {
    SCOPED_TRACE(t);
    EXPECT_GT(brix::kFragSamplingTable[t][0], 0.f);  // neutrons are emitted in every kind
    for (int k = 1; k < brix::kFragSamplingKinds; ++k)
      EXPECT_GE(brix::kFragSamplingTable[t][k], brix::kFragSamplingTable[t][k - 1]) << k;
    EXPECT_EQ(brix::kFragSamplingTable[t][brix::kFragSamplingKinds - 1], 1.f);
  }
}

TEST(FragmentSummaryTables, ColumnsAndRowsOfFragments) {
  struct Case {
    int Z, A, column, row;
  };
  const Case cases[] = {{0, 1, 0, -1},  {1, 1, 1, 0},   {2, 4, 5, 4},    {6, 11, 17, 16},
                        {6, 12, 18, -1}, {3, 9, 19, -1}, {8, 15, 19, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(samplingColumn(c.Z, c.A), c.column) << c.Z << " " << c.A;
    EXPECT_EQ(energyAngleRow(c.Z, c.A), c.row) << c.Z << " " << c.A;
  }
}

TEST(FragmentSummaryTables, ProjectileFragmentsFollowGoldhaberKinematics) {
  // One-nucleon removal (11C, 11B) from 12C: Goldhaber's sigma_perp = sigma0 sqrt(AF (AP - AF) / (AP - 1))
  // with sigma0 = 90 MeV/c gives 90 MeV/c per transverse axis, so the rms polar angle is sqrt(2) 90 MeV/c
  // over the fragment momentum: 0.026 rad at 100 MeV/u and 0.0117 rad at 430 MeV/u. The table averages over
  // that span, so its value lies between the two.
  const auto& tab = brix::kFragEThetaTable[kEtH];
  for (int row : {energyAngleRow(6, 11), energyAngleRow(5, 11)}) {
    SCOPED_TRACE(row);
    EXPECT_GT(tab[row][4], 0.0117f);
    EXPECT_LT(tab[row][4], 0.026f);
    // Spectators keep the beam velocity: energy per nucleon within a few per cent of the projectile's.
    EXPECT_NEAR(tab[row][1], 1.f, 0.03f);
    EXPECT_LE(tab[row][3], tab[row][4]);  // mean below rms
    EXPECT_GE(tab[row][5], tab[row][3]);  // 95th percentile above the mean
  }
  // Protons come from the fireball and evaporation as well: slower and far wider than the spectators.
  const int p = energyAngleRow(1, 1);
  EXPECT_LT(tab[p][1], 0.8f);
  EXPECT_GT(tab[p][3], 5 * tab[energyAngleRow(6, 11)][3]);
  EXPECT_GT(tab[p][0], tab[energyAngleRow(2, 4)][0]);  // more protons than alphas per event
  // Energy shares of the listed charged fragments cannot exceed the projectile's energy.
  for (int t = 0; t < brix::kFragEThetaTargets; ++t) {
    float share = 0;
    for (int k = 0; k < brix::kFragEThetaFragments; ++k) share += brix::kFragEThetaTable[t][k][7];
    EXPECT_LT(share, 1.f) << t;
  }
}

TEST(FragmentSummaryTables, HeavierTargetsAbradeMore) {
  // Share of boron and carbon fragments (one or two nucleons removed from the projectile): largest on
  // hydrogen, where the geometric overlap is smallest.
  auto heavyShare = [](int t) {
    return brix::kFragSamplingTable[t][samplingColumn(6, 12)] - brix::kFragSamplingTable[t][samplingColumn(4, 10)];
  };
  EXPECT_GT(heavyShare(kTargetH), 2 * heavyShare(kTargetCa));
}

}  // namespace
}  // namespace brix::nucdata
