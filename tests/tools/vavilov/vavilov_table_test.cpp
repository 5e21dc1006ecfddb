// The shipped Vavilov table (built into build/data/fluc) as its readers see it, and the file format.
#include "vavilov_distribution.h"
#include "vavilov_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace brix::vavilov_gen;

const VavilovTable& shippedTable() {
  static const VavilovTable t = readVavilovLut(BRIX_TEST_VAVILOV_LUT);
  return t;
}

// The device program's reading: the transport refines the table five-fold (each refined node read
// linearly in kappa and beta^2 from the file's table) and the device interpolates the refined table
// linearly in ln kappa and ln beta^2.
double deviceRead(const VavilovTable& raw, double kappa, double beta2, double u) {
  const VavilovTableShape& s = raw.shape;
  const int nk = 5 * s.nk - 4, nb = 5 * s.nb - 4;
  const double pk = std::log(kappa / s.kappaMin) * (nk - 1) / std::log(s.kappaMax / s.kappaMin);
  const double pb = std::log(beta2 / s.beta2Min) * (nb - 1) / std::log(s.beta2Max / s.beta2Min);
  const int ik = static_cast<int>(pk), ib = static_cast<int>(pb);
  double sum = 0.0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const double k = s.kappaMin * std::pow(s.kappaMax / s.kappaMin, double(ik + a) / (nk - 1));
      const double b2 = s.beta2Min * std::pow(s.beta2Max / s.beta2Min, double(ib + b) / (nb - 1));
      const double w = (a ? pk - ik : 1 - (pk - ik)) * (b ? pb - ib : 1 - (pb - ib));
      sum += w * lookupLinearKappa(raw, k, b2, u);
    }
  return sum;
}

TEST(VavilovTable, ShippedHeaderCarriesTheDeviceProgramsRanges) {
  const VavilovTableShape& s = shippedTable().shape;
  EXPECT_FLOAT_EQ(s.kappaMin, 0.01f);
  EXPECT_FLOAT_EQ(s.kappaMax, 10.0f);
  EXPECT_FLOAT_EQ(s.beta2Min, 1e-4f);
  EXPECT_FLOAT_EQ(s.beta2Max, 1.0f);
  EXPECT_EQ(s.nk, 31);
  EXPECT_EQ(s.nb, 11);
  EXPECT_EQ(s.ncdf, 1001);
  // Refined: 1001 x 51 x 146 texels, 29.8 MB: inside 2048 per axis and 128 MiB.
  EXPECT_TRUE(fitsDeviceImageLimits(s));
  EXPECT_EQ(shippedTable().lambda.size(), 31u * 11u * 1001u);
}

// The device program's reference: kappa 1.0936, beta^2 0.0053876, u 0.746512 reads 0.0776607. Both
// readers reach it within 1 %. The exact Vavilov quantile there is 0.06902 (Cornish-Fisher to fourth
// order gives 0.0695): the reference holds the interpolation between the 31 kappa nodes, whose error
// is bounded by (ln 1000 / 30)^2 / 8 = 0.0066 from the -ln kappa shift plus the shape's own curvature;
// the reads stay within 0.01 of the exact value.
TEST(VavilovTable, ReferenceReadingOfTheDeviceProgram) {
  const double kappa = 1.0936, beta2 = 0.0053876, u = 0.746512, reference = 0.0776607;
  const double cpu = lookupLinearKappa(shippedTable(), kappa, beta2, u);
  const double device = deviceRead(shippedTable(), kappa, beta2, u);
  EXPECT_NEAR(cpu, reference, 0.01 * reference);
  EXPECT_NEAR(device, reference, 0.01 * reference);
  const double exact = vavilovQuantile(computeVavilovDistribution(kappa, beta2), u);
  EXPECT_NEAR(exact, 0.06902, 5e-5);
  EXPECT_NEAR(cpu, exact, 0.01);
}

TEST(VavilovTable, RowsAreIncreasingAndKeepTheMean) {
  const VavilovTable& t = shippedTable();
  const VavilovTableShape& s = t.shape;
  for (int i = 0; i < s.nk; ++i) {
    for (int j = 0; j < s.nb; ++j) {
      const float* row = &t.lambda[(static_cast<std::size_t>(i) * s.nb + j) * s.ncdf];
      double integral = 0.0;
      for (int q = 1; q < s.ncdf; ++q) {
        ASSERT_GT(row[q], row[q - 1]) << "cell " << i << "," << j << " q " << q;
        integral += 0.5 * (row[q] + row[q - 1]) / (s.ncdf - 1);
      }
      // A linear reading in u keeps the mean: within 1 % of the standard deviation (the trapezoid of a
      // convex tail overshoots slightly, float rounding adds 1e-6).
      const double kappa = kappaNode(s, i), beta2 = beta2Node(s, j);
      EXPECT_NEAR(integral, vavilovMean(kappa, beta2), 0.01 * std::sqrt(vavilovVariance(kappa, beta2)))
          << "kappa " << kappa << " beta2 " << beta2;
    }
  }
}

TEST(VavilovTable, FileRowsMatchAFreshComputation) {
  const VavilovTable& t = shippedTable();
  const VavilovTableShape& s = t.shape;
  const int cells[][2] = {{0, 0}, {15, 4}, {30, 10}};
  for (const auto& c : cells) {
    const std::vector<double> row = vavilovTableRow(kappaNode(s, c[0]), beta2Node(s, c[1]), s.ncdf);
    const float* file = &t.lambda[(static_cast<std::size_t>(c[0]) * s.nb + c[1]) * s.ncdf];
    for (int q = 0; q < s.ncdf; ++q) {
      ASSERT_NEAR(file[q], row[q], 1e-6 * (1.0 + std::fabs(row[q]))) << c[0] << "," << c[1] << " q " << q;
    }
  }
}

TEST(VavilovTable, ShapesBeyondTheImageLimitsAreRefused) {
  VavilovTableShape s;
  s.nk = 500;  // refined to 2496 texels
  EXPECT_FALSE(fitsDeviceImageLimits(s));
  s.nk = 101;
  s.nb = 101;
  s.ncdf = 1001;  // 501 x 501 x 1001 floats = 1 GB
  EXPECT_FALSE(fitsDeviceImageLimits(s));
}

TEST(VavilovTable, ParseRejectsTruncatedOrInconsistentFiles) {
  VavilovTable small;
  small.shape.nk = 2;
  small.shape.nb = 2;
  small.shape.ncdf = 3;
  small.lambda = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<unsigned char> bytes = serializeVavilovLut(small);
  ASSERT_EQ(bytes.size(), 36u + 48u);
  const VavilovTable back = parseVavilovLut(bytes, "t.lut");
  EXPECT_EQ(back.lambda, small.lambda);
  EXPECT_EQ(back.shape.ncdf, 3);

  auto message = [](const std::vector<unsigned char>& b) {
    try {
      parseVavilovLut(b, "t.lut");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  std::vector<unsigned char> shortData(bytes.begin(), bytes.end() - 4);
  EXPECT_NE(message(shortData).find("t.lut: 80 bytes, but the header declares 12 values"), std::string::npos);
  std::vector<unsigned char> shortHeader(bytes.begin(), bytes.begin() + 20);
  EXPECT_NE(message(shortHeader).find("shorter than the 36-byte header"), std::string::npos);
  std::vector<unsigned char> badShape = bytes;
  badShape[0] = 0;  // nk = 0
  EXPECT_NE(message(badShape).find("unusable shape"), std::string::npos);
  std::vector<unsigned char> hugeShape = bytes;
  hugeShape[27] = 0x7f;  // ncdf enormous: refused before anything is allocated
  EXPECT_NE(message(hugeShape).find("unusable shape"), std::string::npos);
  EXPECT_THROW(readVavilovLut("/nonexistent/t.lut"), std::runtime_error);
}

}  // namespace
