// The dose analysis on curves with closed-form answers, and the published-physics helpers against
// textbook values.
#include "support/depth_dose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/published_physics.h"

namespace brixtest {
namespace {

// A curve rising linearly to 10 at layer 20 and falling linearly to 0 at layer 30 (layers of 1 mm): the
// peak, R80, R20 and the 80-20 width are read off the straight lines through the layer centres.
TEST(DepthDose, DistalDepthsPeakAndWidthOfAPiecewiseLinearCurve) {
  DepthDose c;
  c.dz = 0.1;
  for (int i = 0; i < 40; ++i) c.d.push_back(i <= 20 ? 5 + 0.25 * i : std::max(0.0, 10.0 - (i - 20)));
  const Peak p = findPeak(c);
  EXPECT_EQ(p.layer, 20u);
  EXPECT_NEAR(p.value, 10.0, 0.1);  // the parabola through the kink lifts it a little
  // On the falling line d = 30 - i: the level f * peak lies at layer 30 - f * peak.
  for (double f : {0.8, 0.85, 0.2}) EXPECT_NEAR(distalDepth(c, f), c.depth(30 - f * p.value), 1e-12) << f;
  EXPECT_NEAR(distalWidth(c), 0.6 * p.value * c.dz, 1e-12);
  EXPECT_NEAR(peakToEntrance(c, 0.1), 2.0, 0.1);
  // A curve that never falls to the level has no distal depth.
  DepthDose rising;
  rising.d = {1, 2, 3, 4};
  EXPECT_TRUE(std::isnan(distalDepth(rising, 0.5)));
}

// A symmetric parabola around a point between layers: the vertex is found exactly.
TEST(DepthDose, PeakIsTheVertexOfTheParabolaThroughTheLargestLayers) {
  DepthDose c;
  c.dz = 0.1;
  for (int i = 0; i < 20; ++i) c.d.push_back(100 - (i - 9.3) * (i - 9.3));
  const Peak p = findPeak(c);
  EXPECT_NEAR(p.depth, c.depth(9.3), 1e-12);
  EXPECT_NEAR(p.value, 100, 1e-12);
}

TEST(DepthDose, IntegratedDepthDoseSumsEachLayer) {
  // 2 x 3 x 4 map, value = 1 + k: each layer sums to 6 (1 + k).
  std::vector<double> v;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) v.push_back(1 + k);
  const DepthDose c = integratedDepthDose(v, 2, 3, 4, 0.2);
  ASSERT_EQ(c.d.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(c.d[std::size_t(k)], 6.0 * (1 + k));
  EXPECT_DOUBLE_EQ(c.depth(1), 0.3);
}

// Lateral sigma of binned Gaussians (bin averages, 1 mm bins) with and without a wide low halo: the core
// fit recovers sigma within 0.5 % (1 % with the halo); a profile too narrow for three bins gives NaN.
TEST(DepthDose, LateralSigmaOfTheCoreOfABinnedProfile) {
  struct Case {
    double sigma, haloShare, floor, tolerance;
  };
  // A 5 % halo of sigma 3 cm lifts the half-maximum core fit by ~0.6 %.
  for (const Case k : {Case{0.4, 0, 0.1, 0.005}, Case{0.7, 0, 0.5, 0.005}, Case{0.5, 0.05, 0.5, 0.01}}) {
    const double w = 0.1;
    std::vector<double> x, v;
    for (int i = 0; i < 100; ++i) {
      const double c = (i + 0.5 - 50) * w;
      auto cdf = [](double t, double s) { return 0.5 * std::erfc(-t / (s * std::sqrt(2.0))); };
      const double core = cdf(c + w / 2, k.sigma) - cdf(c - w / 2, k.sigma);
      const double halo = cdf(c + w / 2, 3.0) - cdf(c - w / 2, 3.0);
      x.push_back(c);
      v.push_back((1 - k.haloShare) * core + k.haloShare * halo);
    }
    EXPECT_NEAR(lateralSigma(x, v, w, k.floor), k.sigma, k.tolerance * k.sigma) << k.sigma << " " << k.haloShare;
  }
  EXPECT_TRUE(std::isnan(lateralSigma({-0.1, 0, 0.1}, {0, 1, 0}, 0.1)));
}

TEST(DepthDose, MeanAndErrorOfBatches) {
  const Estimate e = meanAndError({1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(e.mean, 2.5);
  EXPECT_NEAR(e.error, std::sqrt(5.0 / 3.0 / 4.0), 1e-12);
  EXPECT_EQ(meanAndError({7}).error, 0.0);
}

// The published-physics helpers with a stopping power of closed form, S = k / T (range T^2 / 2k).
TEST(PublishedPhysics, ClosedFormsOfTheRangeStragglingAndSlabHelpers) {
  const double k = 200;
  const StoppingPower S = [k](double T) { return k / T; };
  EXPECT_NEAR(csdaRange(S, 100), 100.0 * 100 / (2 * k), 1e-4);
  // CSDA energy along depth follows T(z) = sqrt(T0^2 - 2 k z).
  const std::vector<double> T = csdaEnergyAlongDepth(S, 100, 0.01);
  EXPECT_NEAR(T[1000], std::sqrt(100.0 * 100 - 2 * k * 10), 1e-3);
  EXPECT_NEAR(double(T.size() - 1) * 0.01, 25.0, 0.02);
  // A slab of the same medium at density 2 is worth twice its thickness of water.
  EXPECT_NEAR(waterEquivalentThickness(S, S, 2.0, 1.5, 100), 3.0, 1e-3);
  // Bohr straggling without the relativistic factor's effect (heavy particle): sigma_R^2 = K' T0^4 / (4 k^3).
  const double Kp = bohrStragglingPower(1e-6, 1e12, kWaterZoverA);
  EXPECT_NEAR(bohrRangeStraggling(S, 100, 1e12, kWaterZoverA), std::sqrt(Kp * std::pow(100.0, 4) / (4 * k * k * k)),
              1e-4);
  EXPECT_NEAR(broadFieldDose(1e9, 5.445), 0.8724, 1e-3);  // 1e9 protons/cm2 at 150 MeV: 0.87 Gy
}

// Fermi-Eyges with a constant pv (a heavy, fast particle): sigma^2 = sigma0^2 + theta^2 z^3 / 3 with
// theta^2 = [13.6 (1 + 0.038 ln(z/X0))]^2 / (pv^2 X0).
TEST(PublishedPhysics, FermiEygesSigmaOfAConstantScatteringPower) {
  const StoppingPower S = [](double) { return 1e-9; };  // no energy loss
  const double M = 1e6, T0 = 1000, z = 10, s0 = 0.3;
  const double pv = T0 * (T0 + 2 * M) / (T0 + M);
  const double f = 13.6 * (1 + 0.038 * std::log(z / kWaterX0));
  const double expected = std::sqrt(s0 * s0 + f * f / (pv * pv * kWaterX0) * z * z * z / 3);
  EXPECT_NEAR(fermiEygesHighlandSigma(S, T0, z, s0, M), expected, 1e-4 * expected);
}

// The nonelastic probability along the CSDA path. With S = k / T and a constant cross section the integral
// is closed: n_O sigma (T0^2 - Tmin^2) / (2k). With the Letaw parametrisation (which meets measured p + 16O
// reaction cross sections, about 290 mb at 100 MeV) and a stopping power near water's, 150 MeV protons lose
// about 15 %, the "1 % per cm" of the textbooks over 15.8 cm.
TEST(PublishedPhysics, NonelasticProbabilityAlongTheCsdaPath) {
  const double k = 200, nO = 6.02214076e23 / 18.0153 * 1e-27;
  const StoppingPower S = [k](double T) { return k / T; };
  for (double sigma : {100.0, 300.0, 1000.0}) {
    const double expected = 1 - std::exp(-nO * sigma * (150.0 * 150 - 25) / (2 * k));
    EXPECT_NEAR(waterNonelasticProbability(S, [sigma](double) { return sigma; }, 150), expected, 1e-6) << sigma;
  }
  EXPECT_NEAR(letawNonelasticCrossSection(16, 100), 290, 0.03 * 290);
  EXPECT_NEAR(letawNonelasticCrossSection(12, 250), 210, 0.06 * 210);
  // Water's stopping power in the Bragg-Kleeman form, R = 0.0022 T^1.77 g/cm2 (15.6 cm at 150 MeV).
  const StoppingPower water = [](double T) { return 1 / (0.0022 * 1.77 * std::pow(T, 0.77)); };
  const double f = waterNonelasticProbability(water, [](double T) { return letawNonelasticCrossSection(16, T); }, 150);
  EXPECT_NEAR(f, 0.151, 0.003);
}

}  // namespace
}  // namespace brixtest
