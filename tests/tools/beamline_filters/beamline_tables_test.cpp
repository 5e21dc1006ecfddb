// The beam-line tables: the generator against published ranges, and the committed tables against a fresh
// generation.
#include <gtest/gtest.h>

#include <cmath>

#include "beam/beamline_filter_tables.h"
#include "beam/water_slab.h"
#include "beamline_filter_tables.h"

using namespace brix::beamline;

TEST(BeamlineTables, RangesAndStragglingMatchPublishedValues) {
  const WaterSlabIntegralTable t;
  // NIST PSTAR CSDA ranges in liquid water [g/cm2]; our stopping powers are held to 1 % of them
  // elsewhere, the range integral adds no more than 0.1 %.
  struct Case {
    double E, R;
  };
  for (const Case& c : {Case{10, 0.1230}, Case{60, 3.086}, Case{100, 7.718}, Case{150, 15.77}, Case{250, 37.94}})
    EXPECT_NEAR(t.at(c.E).R / c.R, 1.0, 0.012) << c.E;
  // Range straggling: about 1.1-1.2 % of the range for protons in water (ICRU 49; Bortfeld's
  // sigma_R = 0.012 R^0.951 cm gives 0.084 cm at 100 MeV).
  EXPECT_NEAR(std::sqrt(t.at(100).Sig), 0.012 * std::pow(7.718, 0.951), 0.008);
  EXPECT_NEAR(std::sqrt(t.at(200).Sig), 0.012 * std::pow(25.96, 0.951), 0.02);
}

TEST(BeamlineTables, CommittedTablesAreTheGeneratorsOutput) {
  const WaterSlabIntegralTable t;
  for (int E : {0, 14, 15, 58, 61, 100, 150, 222, 300}) {
    const BeamlineRow bl = beamlineFilterRow(t, E);
    for (int c = 0; c < 7; ++c)
      EXPECT_FLOAT_EQ(brix::filter_P_DASK_BL_F1[E][c], static_cast<float>(bl[c])) << E << " col " << c;
    const RangeShifterRow rs = rangeShifterRow(t, E);
    for (int c = 0; c < 8; ++c)
      EXPECT_FLOAT_EQ(brix::rangeShifter_RS3cmR1[E][c], static_cast<float>(rs[c])) << E << " col " << c;
    const auto ws = waterSlabRow(t, E);
    for (int c = 0; c < 8; ++c) EXPECT_DOUBLE_EQ(brix::waterSlabProton[E][c], ws[c]) << E << " col " << c;
  }
  // Thresholds: 0.25 g/cm2 stops protons up to 14 MeV, 3.12 g/cm2 up to 60 MeV (CSDA range 3.09 g/cm2).
  EXPECT_EQ(brix::filter_P_DASK_BL_F1[14][3], 0.0f);
  EXPECT_GT(brix::filter_P_DASK_BL_F1[15][3], 0.0f);
  EXPECT_EQ(brix::rangeShifter_RS3cmR1[59][3], 0.0f);
  EXPECT_GT(brix::rangeShifter_RS3cmR1[61][3], 0.0f);
}

// The range shifter's 100-MeV row against the row of the reference shifter it stands in for (74.9176 MeV,
// 0.6216 MeV, 0.0376 cm, 0.0226 rad, rho 0.80): energy within 0.2 %, the spreads within 10 %; the
// correlation is higher here (0.84) because our slab is homogeneous water.
TEST(BeamlineTables, RangeShifterAt100MeVMatchesTheReferenceRow) {
  const float* row = brix::rangeShifter_RS3cmR1[100];
  EXPECT_NEAR(row[3], 74.9176, 0.15);
  EXPECT_NEAR(row[4] / 0.621612, 1.0, 0.10);
  EXPECT_NEAR(row[5] / 0.0375715, 1.0, 0.10);
  EXPECT_NEAR(row[6] / 0.0226112, 1.0, 0.10);
  EXPECT_NEAR(row[7], 0.80, 0.06);
  EXPECT_FLOAT_EQ(row[1], 3.12f);
}
