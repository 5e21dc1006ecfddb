#include <gtest/gtest.h>

#include <cmath>

#include "core/physics_settings.h"
#include "materials/stop_pow_manager.h"
#include "setup/residual_tables.h"
#include "tracking/tracking_fixtures.h"

namespace brix {
namespace {

using brixtest::kBlackHole;
using brixtest::kWater;

class ResidualTables : public ::testing::Test {
 protected:
  void SetUp() override { brixtest::buildPhysicsTables(); }
  const SPTable& proton() { return *spManager.getTable(kWater, kPROTON); }
  const MatPartProperties_struct& row() { return matPartMatrix[std::size_t(kWater) * Npart + kPROTON]; }
};

// Independent check: the CSDA range (g/cm2) to T by a fine trapezoid rule in ln E over the table's own
// stopping power from its first energy Emin (1 keV), plus the range below Emin for an electronic stopping
// power proportional to velocity (S ~ sqrt(T)): 2 Emin / S(Emin), about 0.2 % of the range at the cut-off.
double rangeTo(const SPTable& t, double T) {
  const int n = 20000;
  const double a = std::log(double(t.Emin)), b = std::log(T);
  double r = 0;
  for (int i = 0; i < n; ++i) {
    const double e0 = std::exp(a + (b - a) * i / n), e1 = std::exp(a + (b - a) * (i + 1) / n);
    r += 0.5 * (e1 - e0) * (1 / t.lookup(float(e0)) + 1 / t.lookup(float(e1)));
  }
  return r + 2 * t.Emin / t.lookup(t.Emin);
}

TEST_F(ResidualTables, ResidualRangeAtTheCutOffIsTheCSDARange) {
  const float Tc = row().Tcutoff;
  ASSERT_GT(Tc, 1.f);
  // The cut-off is defined by a 50 um residual path in water (rho 1): both the table's own CSDA range
  // and our integration must give 5.0e-3 g/cm2. The consolidated CSDA column interpolates linearly
  // between log-spaced points, so 1 % is its accuracy at the cut-off; the two integrations of the same
  // stopping power agree to 0.2 %.
  EXPECT_NEAR(row().residualRange, proton().interpolate(proton().csdaRange, Tc), 0.01 * 5e-3);
  EXPECT_NEAR(row().residualRange, rangeTo(proton(), Tc), 0.002 * row().residualRange);
  EXPECT_FLOAT_EQ(row().residualPathLength, row().residualRange / 1.f);
}

TEST_F(ResidualTables, RangeAndEnergyTablesAreInverseAndNormalised) {
  const PositiveDomainLUT1D& R = residualRangetables[kWater];
  const PositiveDomainLUT1D& E = residualEvsRangetables[kWater];
  ASSERT_EQ(R.np, 100);
  EXPECT_FLOAT_EQ(R.x[0], 0.00099999993f);
  EXPECT_FLOAT_EQ(R.x[99], 0.99999988f);
  EXPECT_NEAR(R.lookup(1.f), 1.f, 1e-5f);  // above x_99: the value at x_99
  EXPECT_NEAR(E.lookup(1.f), 1.f, 1e-5f);
  EXPECT_FLOAT_EQ(R.lookup(0.0005f), R.f[0] * 0.0005f / R.x[0]);  // the line to zero below x_0
  for (float f : {0.01f, 0.1f, 0.3f, 0.7f, 0.95f}) {
    // normalised range against the independent integration (0.5 %: linear reading of a 100-point grid)
    EXPECT_NEAR(R.lookup(f), rangeTo(proton(), f * row().Tcutoff) / row().residualRange, 0.005) << f;
    EXPECT_NEAR(E.lookup(R.lookup(f)), f, 0.01 * f) << f;
  }
  // Flat copies for the GPU engine: one row of 100 values per material.
  ASSERT_EQ(RESIDUALPROTONRANGE_TAB.size(), std::size_t(Nmat) * 100);
  EXPECT_EQ(RESIDUALPROTONRANGE_TAB[kWater * 100 + 42], R.f[42]);
  EXPECT_EQ(RESIDUALPROTONEVSRANGE_TAB[kWater * 100 + 42], E.f[42]);
}

TEST_F(ResidualTables, ResidualLETdIsTheMeanStoppingPowerOfThePathToRest) {
  const PositiveDomainLUT1D& L = residualLETtables[kWater];
  for (float f : {0.05f, 0.3f, 1.f}) {
    const double T = f * row().Tcutoff;
    // (1/T) int_0^T S dT by a fine trapezoid rule; the power-law piece below 1 keV adds < 0.1 %.
    const int n = 20000;
    double s = 0;
    for (int i = 0; i < n; ++i) {
      const double e0 = proton().Emin + (T - proton().Emin) * i / n, e1 = proton().Emin + (T - proton().Emin) * (i + 1) / n;
      s += 0.5 * (e1 - e0) * (proton().lookup(float(e0)) + proton().lookup(float(e1)));
    }
    EXPECT_NEAR(L.lookup(f), s / T, 0.01 * s / T) << f;  // 1 %: 100-point grid and spline
  }
  // LETd of a path to rest lies between the stopping power at the start and the Bragg-peak maximum.
  EXPECT_GT(L.lookup(1.f), proton().lookup(row().Tcutoff));
  EXPECT_LT(L.lookup(1.f), 830.f);
  ASSERT_EQ(RESIDUALPROTONLET_TAB.size(), std::size_t(Nmat) * 100);
  EXPECT_EQ(RESIDUALPROTONLET_TAB[kWater * 100 + 99], L.f[99]);
}

TEST_F(ResidualTables, MaterialsWithoutProtonTablesGetPlaceholders) {
  // The absorber has the empty table (Emin == Emax): zeros, row untouched.
  EXPECT_EQ(residualRangetables[kBlackHole].np, 100);
  EXPECT_EQ(residualRangetables[kBlackHole].lookup(0.5f), 0.f);
  EXPECT_EQ(RESIDUALPROTONRANGE_TAB[kBlackHole * 100 + 50], 0.f);
  EXPECT_EQ(matPartMatrix[std::size_t(kBlackHole) * Npart + kPROTON].residualPathLength, 0.f);
}

TEST(ResidualFit, LeastSquaresLine) {
  float slope = 0, icpt = 0;
  linearInterpolation({0, 1, 2, 3}, {1, 3, 5, 7}, slope, icpt);
  EXPECT_FLOAT_EQ(slope, 2.f);
  EXPECT_FLOAT_EQ(icpt, 1.f);
}

}  // namespace
}  // namespace brix
