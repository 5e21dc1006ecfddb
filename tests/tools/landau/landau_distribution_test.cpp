// The Landau generator against published properties of the distribution, and the committed table
// against a fresh run of the generator.
#include "landau_distribution.h"
#include "landau_table_writer.h"
#include "physics/landau_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace brix::landau_gen;

// Quantiles printed with six decimals in the literature (K.S. Kolbig and B. Schorr, Comput. Phys. Commun.
// 31 (1984) 97, table of the Landau quantile function at steps of 0.001): our values must round to them.
struct PrintedQuantile {
  int k;
  double value;
};
constexpr PrintedQuantile kPrinted[] = {
    {6, -2.244733}, {7, -2.204365}, {8, -2.168163}, {500, 1.355780},
    {501, 1.363472}, {980, 53.437996}, {981, 56.123356}, {982, 59.103894},
};

TEST(LandauDistribution, QuantilesRoundToThePrintedValues) {
  for (const auto& c : kPrinted) {
    const double q = landauQuantile(c.k / 1000.0);
    // Values beyond the sixth decimal of the printed number: half a unit of its last digit.
    EXPECT_NEAR(q, c.value, 5.0e-7 + 1e-12) << "k = " << c.k;
  }
}

TEST(LandauDistribution, ModeAndPeakMatchTheKnownValues) {
  // Mode of the standard Landau density -0.22278 with peak height 0.180655 (Boersch-Supan 1961).
  const double h = 1e-4;
  EXPECT_GT(landauDensity(-0.22278), landauDensity(-0.22278 - 10 * h));
  EXPECT_GT(landauDensity(-0.22278), landauDensity(-0.22278 + 10 * h));
  EXPECT_NEAR(landauDensity(-0.22278), 0.180655, 5e-6);
}

TEST(LandauDistribution, DensityIsTheDerivativeOfTheDistribution) {
  for (double x : {-2.5, -1.0, 0.0, 1.3, 5.0, 40.0}) {
    const double h = 1e-3;
    const double derivative = (landauDistribution(x + h) - landauDistribution(x - h)) / (2 * h);
    EXPECT_NEAR(derivative, landauDensity(x), 1e-7 * std::max(1.0, landauDensity(x) * 1e3)) << x;
  }
}

TEST(LandauDistribution, UpperTailFallsLikeOneOverLambda) {
  // Density ~ 1/x^2 for large x, so x S(x) -> 1 with corrections of order ln(x)/x.
  EXPECT_NEAR(1e5 * landauUpperTail(1e5), 1.0, 2e-4);
}

TEST(LandauDistribution, QuantileRejectsUOutsideTheOpenInterval) {
  EXPECT_THROW(landauQuantile(0.0), std::invalid_argument);
  EXPECT_THROW(landauQuantile(1.0), std::invalid_argument);
  EXPECT_THROW(landauQuantile(-0.5), std::invalid_argument);
}

TEST(LandauTable, CommittedTableMatchesAFreshRun) {
  const std::vector<double> fresh = landauQuantileTable();
  ASSERT_EQ(static_cast<int>(fresh.size()), brix::kLandauQuantileCount);
  for (int k = 0; k < kLandauTableFirst; ++k) EXPECT_EQ(brix::landauQuantiles[k], 0.0f);
  for (int k = kLandauTableFirst; k <= kLandauTableLast; ++k) {
    const float f = static_cast<float>(fresh[k]);
    // Same rounding of the same double; allow one float unit for a different compiler's last bit.
    EXPECT_NEAR(brix::landauQuantiles[k], f, 1.2e-7f * std::fabs(f) + 1e-7f) << "k = " << k;
    if (k > kLandauTableFirst) {
      EXPECT_GT(brix::landauQuantiles[k], brix::landauQuantiles[k - 1]) << k;
    }
  }
  // The values fixed for the sampler, in single precision.
  EXPECT_FLOAT_EQ(brix::landauQuantiles[6], -2.244733f);
  EXPECT_FLOAT_EQ(brix::landauQuantiles[500], 1.355780f);
  EXPECT_FLOAT_EQ(brix::landauQuantiles[982], 59.103894f);
}

TEST(LandauTable, SourceTextHasEveryEntryAsAFloatLiteral) {
  std::vector<double> table(kLandauTableEntries, 0.0);
  table[6] = -2.5;
  const std::string s = landauTableSource(table);
  EXPECT_NE(s.find("const float landauQuantiles[kLandauQuantileCount] = {"), std::string::npos);
  EXPECT_NE(s.find("0.0f, 0.0f"), std::string::npos);
  EXPECT_NE(s.find("-2.5f,"), std::string::npos);
}

}  // namespace
