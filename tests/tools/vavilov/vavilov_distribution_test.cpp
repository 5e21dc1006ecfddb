// The Vavilov distribution as the generator computes it, against its analytic moments, an independent
// quadrature, a Monte Carlo simulation of the collisions, and its Landau and Gaussian limits.
#include "landau_distribution.h"
#include "vavilov_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace brix::vavilov_gen;
using cplx = std::complex<double>;

// psi(p) by plain composite Simpson quadrature of its defining integral (substituting t = exp(s) so the
// small-t region gets enough points): an evaluation that shares nothing with the closed form.
cplx psiByQuadrature(double kappa, double beta2, cplx p) {
  const double L = 1.0 / kappa, sLo = std::log(1e-9 * L), sHi = std::log(L);
  const int n = 1000000;
  const double h = (sHi - sLo) / n;
  cplx sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double t = std::exp(sLo + k * h);
    const cplx pt = p * t;
    // exp(-pt) - 1 + pt, by its series where pt is small to avoid cancellation.
    const cplx g = std::abs(pt) < 1e-3 ? pt * pt / 2.0 - pt * pt * pt / 6.0 : std::exp(-pt) - 1.0 + pt;
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 ? 4.0 : 2.0);
    sum += w * g * (1.0 - beta2 * kappa * t) / t;  // integrand (..)/t^2 times dt = t ds
  }
  // [0, t0]: the integrand is p^2/2 + O(t) there.
  return sum * h / 3.0 + p * p * std::exp(sLo) / 2.0;
}

TEST(VavilovDistribution, ClosedFormTransformMatchesQuadrature) {
  struct Case { double kappa, beta2; cplx p; };
  const Case cases[] = {{0.01, 0.0, {0.0, -3.0}}, {0.01, 1.0, {0.5, 20.0}}, {1.0936, 0.0053876, {0.0, -1.7}},
                        {10.0, 0.5, {2.0, 40.0}}, {0.3, 0.9, {0.0, -0.05}}};
  for (const auto& c : cases) {
    const cplx closed = vavilovPsi(c.kappa, c.beta2, c.p), quad = psiByQuadrature(c.kappa, c.beta2, c.p);
    EXPECT_NEAR(closed.real(), quad.real(), 1e-7 * (1 + std::abs(quad))) << c.kappa << " " << c.p;
    EXPECT_NEAR(closed.imag(), quad.imag(), 1e-7 * (1 + std::abs(quad))) << c.kappa << " " << c.p;
  }
}

// Every kappa node of the shipped table (31 nodes, 0.01..10) at three beta^2: the computed density has
// unit norm and the analytic mean and variance. The generator refuses a row beyond 1 %; the numerics
// reach 1e-6, checked here.
TEST(VavilovDistribution, DensityHasTheAnalyticMeanAndVariance) {
  for (int i = 0; i <= 30; i += 3) {
    const double kappa = 0.01 * std::pow(1000.0, i / 30.0);
    for (double beta2 : {1e-4, 0.05, 1.0}) {
      const VavilovDistribution d = computeVavilovDistribution(kappa, beta2);
      const double sd = std::sqrt(vavilovVariance(kappa, beta2));
      EXPECT_NEAR(d.norm, 1.0, 1e-9) << kappa << " " << beta2;
      EXPECT_NEAR(d.mean, vavilovMean(kappa, beta2), 1e-6 * sd) << kappa << " " << beta2;
      EXPECT_NEAR(d.variance / vavilovVariance(kappa, beta2), 1.0, 1e-6) << kappa << " " << beta2;
      EXPECT_NEAR(d.distribution.front(), 0.0, 1e-12);
      EXPECT_NEAR(d.distribution.back(), 1.0, 1e-12);
    }
  }
}

TEST(VavilovDistribution, GridDensityAgreesWithDirectQuadrature) {
  for (double kappa : {0.01, 1.0936, 10.0}) {
    const VavilovDistribution d = computeVavilovDistribution(kappa, 0.3);
    for (double u : {0.01, 0.3, 0.7, 0.99}) {
      const std::size_t j = static_cast<std::size_t>((vavilovQuantile(d, u) - d.lambda0) / d.step);
      const double lambda = d.lambda0 + d.step * static_cast<double>(j);
      EXPECT_NEAR(d.density[j], vavilovDensityDirect(kappa, 0.3, lambda), 1e-10) << kappa << " " << u;
    }
  }
}

// Quantiles checked by integrating the directly evaluated density (Gauss-Legendre, 8 points per cell of
// at most 0.1) from the far lower tail up to each quantile: the distribution there must equal u.
TEST(VavilovDistribution, QuantilesAgreeWithIntegratedDirectDensity) {
  const double gx[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
  const double gw[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  struct Case { double kappa, beta2; };
  for (const Case c : {Case{0.02, 0.1}, Case{1.0936, 0.0053876}, Case{8.0, 0.8}}) {
    const VavilovDistribution d = computeVavilovDistribution(c.kappa, c.beta2);
    double from = vavilovQuantile(d, 1e-9), integral = 1e-9;
    for (double u : {0.02, 0.5, 0.746512, 0.9}) {  // increasing: the integral is carried forward
      const double q = vavilovQuantile(d, u);
      const int cells = static_cast<int>(std::ceil((q - from) / 0.1));
      const double h = (q - from) / cells;
      for (int k = 0; k < cells; ++k) {
        const double mid = from + (k + 0.5) * h;
        for (int g = 0; g < 4; ++g) {
          integral += 0.5 * h * gw[g] *
                      (vavilovDensityDirect(c.kappa, c.beta2, mid - 0.5 * h * gx[g]) +
                       vavilovDensityDirect(c.kappa, c.beta2, mid + 0.5 * h * gx[g]));
        }
      }
      from = q;
      EXPECT_NEAR(integral, u, 1e-8) << "kappa " << c.kappa << " u " << u;
    }
  }
}

// A Monte Carlo simulation of the collisions themselves, sharing nothing with the transform: collisions
// with t = eps/xi above tc = 0.01 are sampled one by one from (1 - beta^2 kappa t)/t^2 (Poisson
// number, thinning of 1/t^2), those below are summed as a Gaussian of their variance (their skewness is
// 0.5 sqrt(tc) = 0.05 of a part with sd 0.1: negligible). The empirical distribution at the computed
// quantiles must equal u within 5 standard errors.
TEST(VavilovDistribution, QuantilesAgreeWithCollisionMonteCarlo) {
  std::mt19937_64 rng(20261214);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (double kappa : {0.05, 1.0936}) {
    const double beta2 = 0.5, L = 1.0 / kappa, tc = 0.01;
    const double candidates = 1.0 / tc - 1.0 / L;
    const double meanAbove = std::log(L / tc) - beta2 * kappa * (L - tc);
    const double sdBelow = std::sqrt(tc - beta2 * kappa * tc * tc / 2.0);
    const double mean = vavilovMean(kappa, beta2);
    std::poisson_distribution<int> count(candidates);
    const int samples = 100000;
    std::vector<double> lambda(samples);
    for (double& x : lambda) {
      double sum = 0.0;
      for (int n = count(rng); n > 0; --n) {
        const double t = 1.0 / (1.0 / L + uni(rng) * candidates);  // 1/t uniform on [1/L, 1/tc]
        if (uni(rng) < 1.0 - beta2 * kappa * t) sum += t;
      }
      x = mean + (sum - meanAbove) + sdBelow * gauss(rng);
    }
    std::sort(lambda.begin(), lambda.end());
    const VavilovDistribution d = computeVavilovDistribution(kappa, beta2);
    for (double u : {0.05, 0.25, 0.5, 0.746512, 0.95}) {
      const double q = vavilovQuantile(d, u);
      const double empirical =
          static_cast<double>(std::upper_bound(lambda.begin(), lambda.end(), q) - lambda.begin()) / samples;
      EXPECT_NEAR(empirical, u, 5.0 * std::sqrt(u * (1 - u) / samples)) << "kappa " << kappa << " u " << u;
    }
  }
}

// Small kappa: the quantiles approach the standard Landau quantiles (same variable), the more the
// smaller kappa is. Vavilov's tail is cut at lambda ~ 1/kappa, so the comparison stays below u = 0.9.
TEST(VavilovDistribution, TendsToLandauAtSmallKappa) {
  const VavilovDistribution d01 = computeVavilovDistribution(0.01, 0.0);
  const VavilovDistribution d001 = computeVavilovDistribution(0.001, 0.0);
  for (double u : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9}) {
    const double landau = brix::landau_gen::landauQuantile(u);
    const double e01 = std::fabs(vavilovQuantile(d01, u) - landau);
    const double e001 = std::fabs(vavilovQuantile(d001, u) - landau);
    EXPECT_LT(e001, e01) << u;
    EXPECT_LT(e001, 0.02 * std::max(1.0, std::fabs(landau))) << u;  // within 2 % at kappa = 0.001
    EXPECT_LT(e01, 0.12 * std::max(1.0, std::fabs(landau))) << u;
  }
}

// Large kappa: the standardised quantiles approach the Gaussian's. The leading correction is
// Cornish-Fisher's (z^2 - 1) g1/6 with skewness g1 = (1/2 - beta^2/3) / (kappa^2 sd^3).
TEST(VavilovDistribution, TendsToGaussianAtLargeKappa) {
  const double zs[] = {-1.6448536269514722, -0.6744897501960817, 0.0, 0.6744897501960817, 1.6448536269514722};
  double worst10 = 0.0, worst100 = 0.0;
  for (double kappa : {10.0, 100.0}) {
    const double beta2 = 0.2;
    const VavilovDistribution d = computeVavilovDistribution(kappa, beta2);
    const double sd = std::sqrt(vavilovVariance(kappa, beta2));
    const double g1 = (0.5 - beta2 / 3.0) / (kappa * kappa * sd * sd * sd);
    for (double z : zs) {
      const double u = 0.5 * std::erfc(-z / std::numbers::sqrt2);
      const double zv = (vavilovQuantile(d, u) - vavilovMean(kappa, beta2)) / sd;
      const double cornishFisher = z + (z * z - 1.0) * g1 / 6.0;
      EXPECT_NEAR(zv, cornishFisher, 0.1 * g1 + 1e-4) << kappa << " " << z;
      (kappa == 10.0 ? worst10 : worst100) = std::max(kappa == 10.0 ? worst10 : worst100, std::fabs(zv - z));
    }
  }
  EXPECT_LT(worst100, 0.35 * worst10);
  EXPECT_LT(worst100, 0.02);  // g1 = 0.05 at kappa 100: (1.645^2 - 1) g1 / 6 = 0.0145
}

TEST(VavilovDistribution, RejectsArgumentsOutsideItsRange) {
  EXPECT_THROW(computeVavilovDistribution(0.0005, 0.5), std::invalid_argument);
  EXPECT_THROW(computeVavilovDistribution(1.0, 1.5), std::invalid_argument);
  const VavilovDistribution d = computeVavilovDistribution(1.0, 0.5);
  EXPECT_THROW(vavilovQuantile(d, 0.0), std::invalid_argument);
  EXPECT_THROW(vavilovQuantile(d, 1.0), std::invalid_argument);
}

}  // namespace
