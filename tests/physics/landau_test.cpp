// Landau quantile, density and distribution function against the Landau distribution computed
// numerically to near double precision (the generator of the quantile table, tools/landau).
#include "physics/landau.h"

#include <gtest/gtest.h>

#include <cmath>

#include "landau_distribution.h"
#include "physics/landau_table.h"

namespace brix {
namespace {

TEST(Landau, QuantileBranchesAtTheirWorkedPoints) {
  EXPECT_EQ(landau(0.5f), landauQuantiles[500]);   // table node, f = 0
  EXPECT_FLOAT_EQ(landau(0.07f), landauQuantiles[70]);  // first node of the linear branch
  // Every branch (lower tail, curved table, linear table, both upper tails) against the exact quantile.
  // Tolerances: table interpolation on a 0.001 grid is good to about 1e-3 of the unit spread in the body;
  // the tail forms are asymptotic rational fits good to a few 1e-3 relative.
  struct Case { float u; double absTol; double relTol; };
  for (const Case c : {Case{0.003f, 3e-3, 0}, Case{0.0065f, 2e-3, 0}, Case{0.02f, 2e-3, 0},
                       Case{0.3337f, 1e-3, 0}, Case{0.5f, 1e-5, 0}, Case{0.9f, 2e-3, 0},
                       Case{0.975f, 0, 2e-3}, Case{0.981f, 0, 3e-3}, Case{0.9995f, 0, 3e-3}}) {
    const double exact = landau_gen::landauQuantile(c.u);
    EXPECT_NEAR(landau(c.u), exact, c.absTol + c.relTol * std::fabs(exact)) << "u = " << c.u;
  }
}

TEST(Landau, QuantileGrowsWithoutBoundTowardsOne) {
  float last = landau(0.98f);
  for (float u : {0.985f, 0.99f, 0.995f, 0.999f, 0.9999f, 0.99999f}) {
    const float v = landau(u);
    EXPECT_GT(v, last) << u;
    last = v;
  }
  EXPECT_GT(landau(0.99999f), 5e4f);
}

// Density and distribution function on every interval of the rational approximations.
TEST(Landau, DensityAndDistributionMatchTheNumericalDistribution) {
  for (double x : {-3.4, -3.0, -1.5, -0.5, 0.0, 0.7, 2.0, 4.5, 8.0, 20.0, 100.0, 500.0}) {
    const double f = landau_gen::landauDensity(x), F = landau_gen::landauDistribution(x);
    EXPECT_NEAR(landau_pdf(static_cast<float>(x)), f, 1e-5 + 2e-4 * f) << "density at " << x;
    EXPECT_NEAR(landau_integral(static_cast<float>(x)), F, 2e-5 + 2e-4 * std::min(F, 1 - F)) << "CDF at " << x;
  }
  EXPECT_NEAR(landau_pdf(-0.2228f), 0.180656, 2e-5);  // the maximum of the density
  // Far lower tail (where the numerical integral loses its accuracy): the leading asymptotic density
  // exp(-(x+1)/2 - exp(-(x+1))) / sqrt(2 pi), whose first correction is of order exp(x+1) (2 % at x = -5).
  const double x = -5.0, f = std::exp(-(x + 1.0) / 2 - std::exp(-(x + 1.0))) / std::sqrt(2 * M_PI);
  EXPECT_NEAR(landau_pdf(-5.0f) / f, 1.0, 0.03);
  // Below -5.5 both functions are below the smallest normal float: 0 or subnormal, never negative or NaN.
  for (float v : {-6.0f, -10.0f, -50.0f}) {
    EXPECT_GE(landau_pdf(v), 0.0f);
    EXPECT_LT(landau_pdf(v), 1e-37f);
    EXPECT_GE(landau_integral(v), 0.0f);
    EXPECT_LT(landau_integral(v), 1e-37f);
  }
}

}  // namespace
}  // namespace brix
