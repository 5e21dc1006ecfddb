// Molière's distribution as the generator computes it, against Bethe's expansion, Hanson's width and
// Highland's formula; the 2GR form's own algebra.
#include "moliere_distribution.h"
#include "two_gaussian_rutherford.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace brix::mcs_gen;

// Angle (units of chi_c) where the solid-angle density falls to 1/e of its value at 0, by bisection.
double oneOverEAngle(const MoliereLayer& layer) {
  const double f0 = moliereSolidAngleDensity(layer, {0.0})[0];
  double lo = 0.0, hi = 20.0;
  for (int i = 0; i < 50; ++i) {
    const double mid = 0.5 * (lo + hi);
    (moliereSolidAngleDensity(layer, {mid})[0] > f0 / std::numbers::e ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(MoliereDistribution, ParametersOfWaterFollowThePublishedFormulas) {
  // 100 MeV protons, 1 g/cm2: pv = 183.9 MeV; chi_c^2 = 0.1569 (sum w Z(Z+1)/A) t / (pv)^2.
  const MoliereLayer layer = waterLayer(100.0, 1.0);
  const double pv = 100.0 * (100.0 + 2 * 938.272088) / (100.0 + 938.272088);
  EXPECT_NEAR(layer.pv, pv, 1e-9);
  const double zzA = 0.111894 * 2.0 / 1.008 + 0.888106 * 72.0 / 15.999;
  EXPECT_NEAR(layer.chiC * layer.chiC, 0.156912 * zzA * 1.0 / (pv * pv), 1e-4 * layer.chiC * layer.chiC);
  // B - ln B = b, and b = ln(Omega_eff / 1.167) with Omega between the element counts.
  EXPECT_NEAR(layer.B - std::log(layer.B), layer.b, 1e-12);
  EXPECT_GT(layer.B, 10.0);
  EXPECT_LT(layer.B, 15.0);
  // Thin and fast: a few collisions only, where Molière's expansion has no B.
  const MoliereLayer thin = waterLayer(236.0, 1e-4);
  EXPECT_LT(thin.omega, 3.0);
  EXPECT_EQ(thin.B, 0.0);
}

TEST(MoliereDistribution, AgreesWithBethesExpansionForThickLayers) {
  // Where B >= 8 the expansion's next term is of order 1/B^3; relative to the local density it stays
  // below 1.5/B^2 (1.5 % at B = 10) from the core into the tail. Compared per theta dtheta in units of
  // chi_c (f_x(x) = f_B(x / sqrt B) / B); the exact form treats H and O with their own screening, the
  // expansion with Bethe's compound rule.
  for (double t : {0.1, 10.0}) {
    const MoliereLayer layer = waterLayer(150.0, t);
    ASSERT_GT(layer.B, 8.0);
    for (double reduced : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0}) {
      const double x = reduced * std::sqrt(layer.B);
      const double exact = 2.0 * std::numbers::pi * moliereSolidAngleDensity(layer, {x})[0];
      const double bethe = betheExpansionDensity(layer.B, reduced) / layer.B;
      EXPECT_NEAR(exact, bethe, 1.5 / (layer.B * layer.B) * bethe)
          << "t " << t << " reduced angle " << reduced;
    }
  }
}

TEST(MoliereDistribution, OneOverEWidthMatchesHansonsFormula) {
  // Hanson et al. (Phys. Rev. 84 (1951) 634): theta_1/e = chi_c sqrt(B - 1.2), to about 2 % for B > 5.
  for (double T : {10.0, 100.0, 230.0}) {
    for (double t : {0.01, 0.3, 10.0}) {
      const MoliereLayer layer = waterLayer(T, t);
      ASSERT_GT(layer.B, 5.0);
      EXPECT_NEAR(oneOverEAngle(layer) / std::sqrt(layer.B - 1.2), 1.0, 0.02) << T << " MeV, " << t << " g/cm2";
    }
  }
}

TEST(MoliereDistribution, ProjectedWidthMatchesHighlandWithinItsStatedAccuracy) {
  // Highland (Nucl. Instr. Meth. 129 (1975) 497): theta_0 = 13.6/(pv) sqrt(t/X0) (1 + 0.038 ln(t/X0))
  // [rad], within 11 % of Molière's projected width theta_1/e / sqrt 2 for 1e-3 < t/X0 < 100; water's
  // radiation length X0 = 36.08 g/cm2. Checked from 20 MeV up: at lower speeds Molière's screening
  // correction 3.76 alpha^2 (alpha = Z/(137 beta)) widens the distribution beyond Highland's fit (+12 %
  // at 5 MeV).
  for (double T : {20.0, 70.0, 150.0, 230.0}) {
    for (double t : {0.1, 1.0, 10.0}) {
      const MoliereLayer layer = waterLayer(T, t);
      const double r = t / 36.08;
      const double highland = 13.6 / layer.pv * std::sqrt(r) * (1.0 + 0.038 * std::log(r));
      const double moliere = oneOverEAngle(layer) * layer.chiC / std::sqrt(2.0);
      EXPECT_NEAR(moliere / highland, 1.0, 0.11) << T << " MeV, " << t << " g/cm2";
    }
  }
}

TEST(MoliereDistribution, DistributionIsNormalisedAndHasTheRutherfordTail) {
  const MoliereLayer layer = waterLayer(50.0, 0.5);
  const std::vector<double> c = moliereDistribution(layer, {0.0, 1e-3, 3.0, 30.0, 100.0});
  EXPECT_NEAR(c[0], std::exp(-layer.omega), 1e-15);
  EXPECT_LT(c[1], 1e-5);
  // Single scattering dominates far out: P(angle > x chi_c) -> 1/x^2 (Rutherford), within 15 % at 30
  // and 5 % at 100 (the multiple-scattering correction falls like ln x / x^2 of it).
  EXPECT_NEAR((1.0 - c[3]) * 900.0, 1.0, 0.15);
  EXPECT_NEAR((1.0 - c[4]) * 1e4, 1.0, 0.05);
}

TEST(TwoGaussianRutherford, SurvivalQuantileAndDensityAgree) {
  TwoGaussianRutherford p;
  p.w1 = 0.8;
  p.sigmaC = 1.0;
  p.w2 = 0.15;
  p.sigmaT = 2.5;
  p.a = 0.05;
  p.b = 4.0;
  p.m = 1.0;
  EXPECT_DOUBLE_EQ(tgrSurvival(p, 0.0), 1.0);
  for (double u : {0.1, 0.5, 0.9, 0.999}) EXPECT_NEAR(1.0 - tgrSurvival(p, tgrQuantile(p, u)), u, 1e-12);
  // -dS/dtheta = 2 pi theta F(theta).
  for (double th : {0.3, 1.7, 6.0}) {
    const double h = 1e-5;
    const double deriv = -(tgrSurvival(p, th + h) - tgrSurvival(p, th - h)) / (2 * h);
    EXPECT_NEAR(deriv, 2 * std::numbers::pi * th * tgrSolidAngleDensity(p, th), 1e-7);
  }
  // m = 1: the tail falls as theta^-2 in probability (Rutherford).
  EXPECT_NEAR(tgrSurvival(p, 1e3) * 1e6 / p.a / p.b, 1.0, 1e-5);
}

TEST(TwoGaussianRutherford, FitRecoversAKnownForm) {
  TwoGaussianRutherford truth;
  truth.w1 = 0.75;
  truth.sigmaC = 1.3;
  truth.w2 = 0.15;
  truth.sigmaT = 2.6;
  truth.a = 0.10;
  truth.b = 9.0;
  truth.m = 1.05;
  std::vector<double> x, c;
  for (int i = 0; i < 80; ++i) {
    x.push_back(0.01 * std::pow(15000.0, i / 79.0));
    c.push_back(1.0 - tgrSurvival(truth, x.back()));
  }
  const TgrFit fit = fitTwoGaussianRutherford(x, c, 0.0);
  EXPECT_LT(fit.maxCoreError, 1e-6);
  EXPECT_LT(fit.maxTailError, 1e-4);
  EXPECT_NEAR(fit.params.sigmaC, truth.sigmaC, 1e-3);
  EXPECT_NEAR(fit.params.w1, truth.w1, 1e-3);
  EXPECT_THROW(fitTwoGaussianRutherford({1.0, 2.0}, {0.5, 0.9}, 0.0), std::invalid_argument);
}

}  // namespace
