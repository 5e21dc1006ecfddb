// Energy-loss straggling: the Vavilov table loader and its five-fold refinement, the regime choice, and the
// sampled losses against Bohr's width, Landau's distribution and the continuous (mean) loss.
#include "physics/energy_straggling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/random.h"
#include "core/thread_locks.h"
#include "landau_distribution.h"

namespace brix {
namespace {

constexpr float kProtonMass = 938.272f;  // [MeV]
constexpr float kWaterZoverA = 0.555084f;

std::vector<unsigned char> lutImage(int nk_, float kmin, float kmax, int nb_, float bmin, float bmax, int ncdf_,
                                    const std::vector<float>& values) {
  std::vector<unsigned char> b(36 + 4 * values.size());
  auto put = [&](int off, const void* v) { std::memcpy(b.data() + off, v, 4); };
  float zero = 0;
  put(0, &nk_), put(4, &kmin), put(8, &kmax), put(12, &nb_), put(16, &bmin), put(20, &bmax), put(24, &ncdf_);
  put(28, &zero), put(32, &zero);
  std::memcpy(b.data() + 36, values.data(), 4 * values.size());
  return b;
}

// lambda = i + 10 j + 100 u at kappa node i, beta^2 node j: trilinear in the node indexes.
std::vector<float> smallTable(int nk_, int nb_, int ncdf_) {
  std::vector<float> v;
  for (int i = 0; i < nk_; ++i)
    for (int j = 0; j < nb_; ++j)
      for (int q = 0; q < ncdf_; ++q) v.push_back(i + 10.0f * j + 100.0f * q / (ncdf_ - 1));
  return v;
}

void loadShippedTable() {
  static std::vector<unsigned char> bytes;
  static std::vector<float> refined;
  static int shape[3];
  static float range[4];
  std::string error;
  if (refined.empty()) {
    std::ifstream in(std::string(BRIX_TEST_BINARY_DIR) + "/data/fluc/Vavilov_v01.lut", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_TRUE(loadVavilovLUT(bytes.data(), bytes.size(), "Vavilov_v01.lut", error)) << error;
    pthreads_max_num = 4;
    inflateVavilovLUT();
    refined = VAVLUT;
    shape[0] = nk, shape[1] = nb, shape[2] = ncdf;
    range[0] = kVavilovMin, range[1] = kVavilovMax, range[2] = betasqVavilovMin, range[3] = betasqVavilovMax;
    return;
  }
  // Restore the loaded and the refined table after a test that loaded its own.
  ASSERT_TRUE(loadVavilovLUT(bytes.data(), bytes.size(), "Vavilov_v01.lut", error)) << error;
  VAVLUT = refined;
  nk = shape[0], nb = shape[1], ncdf = shape[2];
  kVavilovMin = range[0], kVavilovMax = range[1], betasqVavilovMin = range[2], betasqVavilovMax = range[3];
  fLogk = (nk - 1) / std::log(kVavilovMax / kVavilovMin);
  fLogb = (nb - 1) / std::log(betasqVavilovMax / betasqVavilovMin);
  kVec.resize(nk), bVec.resize(nb);
  for (int i = 0; i < nk; ++i) kVec[i] = kVavilovMin * std::exp(i / fLogk);
  for (int j = 0; j < nb; ++j) bVec[j] = betasqVavilovMin * std::exp(j / fLogb);
}

TEST(VavilovTable, SmallTableRefinesFiveFoldAndKeepsItsNodes) {
  const auto img = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, smallTable(3, 2, 5));
  std::string error;
  ASSERT_TRUE(loadVavilovLUT(img.data(), img.size(), "small.lut", error)) << error;
  EXPECT_FLOAT_EQ(fLogk, 2 / std::log(1000.0f));
  EXPECT_FLOAT_EQ(kVec[1], 0.01f * std::sqrt(1000.0f));
  // Worked corners: u = 1 uses the last two quantile nodes with weight 1; kappa at its maximum the last
  // two kappa nodes; values outside the table are clamped onto it.
  EXPECT_FLOAT_EQ(Vavilov_lut(0.01f, 1e-4f, 1.0f), 100.0f);
  EXPECT_FLOAT_EQ(Vavilov_lut(10.0f, 1.0f, 0.0f), 2.0f + 10.0f);
  EXPECT_FLOAT_EQ(Vavilov_lut(100.0f, 5.0f, 0.5f), 2.0f + 10.0f + 50.0f);
  EXPECT_FLOAT_EQ(Vavilov_lut(1e-4f, 1e-6f, 0.25f), 25.0f);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    ASSERT_TRUE(loadVavilovLUT(img.data(), img.size(), "small.lut", error));
    pthreads_max_num = threads;
    inflateVavilovLUT();
    int a, b, c;
    getVavilovLUTShape(a, b, c);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, 5);
    ASSERT_EQ(VAVLUT.size(), 11u * 6u * 5u);
    // Old nodes keep their values; a new node at a fifth of an old interval holds the linear reading in
    // kappa (0.2 of the way from node 0 to node 1).
    EXPECT_NEAR(VAVLUT[((5 * 1) * 6 + 5) * 5 + 2], 1 + 10 + 50, 1e-4);
    EXPECT_NEAR(VAVLUT[(0 * 6 + 0) * 5 + 4], 100, 1e-4);
    const float kappa1 = kVec[1];
    EXPECT_NEAR(kappa1, 0.01f * std::pow(1000.0f, 0.1f), 1e-6);
    EXPECT_NEAR(Vavilov_lut(kappa1, 1e-4f, 0.0f), (kappa1 - 0.01f) / (0.01f * std::sqrt(1000.0f) - 0.01f), 1e-4);
  }
}

// The refinement waits for the GPU engine: a loaded table stays as loaded (and interpolates to the same
// values) until refineVavilovLUTForDevice refines it, once; a table set by hand is left alone.
TEST(VavilovTable, RefinementForTheDeviceHappensOnceAndOnlyForTheLoadedTable) {
  const auto img = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, smallTable(3, 2, 5));
  std::string error;
  ASSERT_TRUE(loadVavilovLUT(img.data(), img.size(), "small", error)) << error;
  EXPECT_EQ(VAVLUT.size(), 3u * 2u * 5u);
  const float before = Vavilov_lut(0.3f, 0.05f, 0.37f);
  refineVavilovLUTForDevice();
  EXPECT_EQ(nk, 11);
  EXPECT_EQ(nb, 6);
  EXPECT_EQ(VAVLUT.size(), 11u * 6u * 5u);
  EXPECT_NEAR(Vavilov_lut(0.3f, 0.05f, 0.37f), before, 1e-4f);
  const std::vector<float> refined = VAVLUT;
  refineVavilovLUTForDevice();  // already refined: unchanged
  EXPECT_EQ(VAVLUT, refined);

  ASSERT_TRUE(loadVavilovLUT(img.data(), img.size(), "small", error)) << error;
  VAVLUT.assign(2 * 3 * 4, 0.5f);  // set by hand
  nk = 2, nb = 3, ncdf = 4;
  refineVavilovLUTForDevice();
  EXPECT_EQ(VAVLUT.size(), 24u);
  EXPECT_EQ(nk, 2);
  loadShippedTable();  // restore for the other tests
}

TEST(VavilovTable, ShortOrInconsistentTablesAreRefusedNamingTheFile) {
  const auto good = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, smallTable(3, 2, 5));
  std::string error;
  // Exactly the declared size (last value right at the end of the file) is accepted.
  EXPECT_TRUE(loadVavilovLUT(good.data(), good.size(), "v.lut", error)) << error;
  struct Case { std::vector<unsigned char> image; const char* what; };
  auto badHeader = good;
  int zero = 0;
  std::memcpy(badHeader.data() + 12, &zero, 4);
  // kappa from 1e-38 to 1e38: both finite, their ratio beyond the float range (no node spacing).
  const auto wideRatio = lutImage(3, 1e-38f, 1e38f, 2, 1e-4f, 1.0f, 5, smallTable(3, 2, 5));
  const Case cases[] = {{std::vector<unsigned char>(good.begin(), good.end() - 1), "declared counts"},
                        {wideRatio, "inconsistent header"},
                        // nk x nb x ncdf = 167772160 x 385875968 x 12386304 is 0 modulo 2^64.
                        {[&] {
                           auto b = good;
                           const int32_t counts[3] = {167772160, 385875968, 12386304};
                           for (int k = 0; k < 3; ++k) std::memcpy(b.data() + 12 * k, &counts[k], 4);
                           return b;
                         }(),
                         "declared counts"},
                        {std::vector<unsigned char>(good.begin(), good.begin() + 20), "36-byte header"},
                        {badHeader, "inconsistent header"},
                        {{}, "missing or empty"}};
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(loadVavilovLUT(c.image.data(), c.image.size(), "data/fluc/short.lut", error));
    EXPECT_NE(error.find("data/fluc/short.lut"), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
}

// The GPU engine reads the table on kappa 0.01-10 and beta^2 1e-4-1 whatever its header says, as an image of
// at most 2048 nodes a side after the five-fold refinement: a table on other axes (read at other kappa by the
// two engines) or too large for the image is refused for both, naming its axes or its nodes.
TEST(VavilovTable, TablesOnOtherAxesOrBeyondTheDeviceImageAreRefused) {
  struct Case {
    int nk, nb, ncdf;
    float kmin, kmax, bmin, bmax;
    const char* what;  // empty: accepted
  };
  const Case cases[] = {
      {3, 2, 5, 0.01f, 10.0f, 1e-4f, 1.0f, ""},
      {410, 2, 2, 0.01f, 10.0f, 1e-4f, 1.0f, ""},  // refined to 2046 kappa nodes
      {2, 410, 2, 0.01f, 10.0f, 1e-4f, 1.0f, ""},
      {2, 2, 2048, 0.01f, 10.0f, 1e-4f, 1.0f, ""},
      {3, 2, 5, 0.001f, 10.0f, 1e-4f, 1.0f,
       "spans kappa 0.001 to 10 and beta^2 0.0001 to 1; a straggling table spans kappa 0.01 to 10"},
      {3, 2, 5, 0.01f, 20.0f, 1e-4f, 1.0f, "spans kappa 0.01 to 20"},
      {3, 2, 5, 0.01f, 10.0f, 1e-5f, 1.0f, "beta^2 1e-05 to 1;"},
      {3, 2, 5, 0.01f, 10.0f, 1e-4f, 2.0f, "beta^2 0.0001 to 2;"},  // beyond the speed of light
      {411, 2, 2, 0.01f, 10.0f, 1e-4f, 1.0f,
       "has 411 kappa, 2 beta^2 and 2 quantile nodes; refined five-fold in kappa and beta^2 the GPU engine "
       "reads it as an image of at most 2048 nodes a side"},
      {2, 411, 2, 0.01f, 10.0f, 1e-4f, 1.0f, "has 2 kappa, 411 beta^2"},
      {2, 2, 2049, 0.01f, 10.0f, 1e-4f, 1.0f, "2049 quantile nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nk) + " " + std::to_string(c.nb) + " " + std::to_string(c.ncdf) + " " +
                 std::to_string(c.kmin) + " " + std::to_string(c.bmax));
    const auto image =
        lutImage(c.nk, c.kmin, c.kmax, c.nb, c.bmin, c.bmax, c.ncdf, smallTable(c.nk, c.nb, c.ncdf));
    std::string error;
    const bool accepted =
        loadVavilovLUT(image.data(), image.size(), "data/fluc/Vavilov_v01.lut in /opt/x", error);
    EXPECT_EQ(accepted, *c.what == '\0') << error;
    if (accepted) continue;
    EXPECT_NE(error.find("Vavilov table 'data/fluc/Vavilov_v01.lut in /opt/x' "), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
  loadShippedTable();
}

// Every node holds the quantiles of a distribution: a NaN, an infinity or a quantile below the one before it
// would be drawn as an energy loss. The refusal names the node; the table loaded before stays.
TEST(VavilovTable, ValuesNoQuantileHasAreRefusedNamingTheNode) {
  const auto before = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, smallTable(3, 2, 5));
  std::string error;
  ASSERT_TRUE(loadVavilovLUT(before.data(), before.size(), "v.lut", error)) << error;
  const std::vector<float> loaded = VAVLUT;
  struct Case {
    int index;
    float value;
    const char* what;
  };
  // Index (i nb + j) ncdf + q: 17 is kappa node 2, beta^2 node 2, quantile node 3 (61, after 36).
  const Case cases[] = {
      {17, std::nanf(""),
       "kappa node 2 of 3, beta^2 node 2 of 2, quantile node 3 of 5: the "
       "reduced loss nan is not a finite number"},
      {0, -INFINITY,
       "kappa node 1 of 3, beta^2 node 1 of 2, quantile node 1 of 5: the reduced "
       "loss -inf is not a finite number"},
      {17, 30.0f,
       "kappa node 2 of 3, beta^2 node 2 of 2, quantile node 3 of 5: the reduced loss 30 is below "
       "the one before it (36)"}};
  for (const Case& c : cases) {
    std::vector<float> values = smallTable(3, 2, 5);
    values[static_cast<std::size_t>(c.index)] = c.value;
    const auto image = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, values);
    error.clear();
    EXPECT_FALSE(
        loadVavilovLUT(image.data(), image.size(), "data/fluc/Vavilov_v01.lut in /opt/libBrix.data", error));
    EXPECT_NE(
        error.find("Vavilov table 'data/fluc/Vavilov_v01.lut in /opt/libBrix.data': " + std::string(c.what)),
        std::string::npos)
        << error;
    EXPECT_EQ(VAVLUT, loaded);
  }
  // Equal neighbours are a flat stretch of the distribution function, not a fault.
  std::vector<float> flat = smallTable(3, 2, 5);
  flat[17] = flat[16];
  const auto image = lutImage(3, 0.01f, 10.0f, 2, 1e-4f, 1.0f, 5, flat);
  EXPECT_TRUE(loadVavilovLUT(image.data(), image.size(), "v.lut", error)) << error;
  loadShippedTable();
}

// The host samples from the table as loaded, the GPU engine from the refined one: both must hold the same
// quantiles. The refinement is exact for a trilinear interpolant, so they differ by float rounding only: a
// few ulp of the interpolated reduced loss (|lambda| up to ~1e2 at the upper quantiles) over a grid of
// points on, between and beyond the nodes.
TEST(VavilovTable, LoadedAndRefinedTablesGiveTheSameQuantiles) {
  loadShippedTable();
  constexpr float kRelativeTolerance = 2e-5f;  // float rounding of three nested interpolations
  float worst = 0;
  for (float kappa = 0.005f; kappa < 15.0f; kappa *= 1.37f)
    for (float beta2 = 5e-5f; beta2 < 1.0f; beta2 *= 1.91f)
      for (float u : {0.0f, 1e-4f, 0.013f, 0.25f, 0.5f, 0.7391f, 0.99f, 0.9995f, 1.0f}) {
        const float refined = Vavilov_lut(kappa, beta2, u);
        const float host = vavilovQuantile(kappa, beta2, u);
        const float d = std::fabs(host - refined) / (1.0f + std::fabs(refined));
        worst = std::max(worst, d);
        EXPECT_LE(d, kRelativeTolerance) << "kappa " << kappa << " beta2 " << beta2 << " u " << u;
      }
  RecordProperty("worst_relative_difference", std::to_string(worst));
}

TEST(EnergyStraggling, RegimeEdgesReturnTheMeanLoss) {
  loadShippedTable();
  // kappa >= 10 with 3 sigma above the mean loss: no fluctuation, no draw.
  uint64_t state = 12345;
  StragglingParams p = stragglingParams(10.0f, kProtonMass, 1, kWaterZoverA, 0.1f);
  ASSERT_GE(p.kappa, 10.0f);
  EXPECT_EQ(straggledEnergyLoss(&state, 10.0f, kProtonMass, 1, kWaterZoverA, 0.1f, 0.01f), 0.01f);
  EXPECT_EQ(state, 12345u);
  // kappa about 5 with lambda_min = -3 (above -4.6): the mean loss, after one uniform draw.
  const float rhodz = 5.0f / 10.0f * 0.1f * 0.96f;
  p = stragglingParams(10.0f, kProtonMass, 1, kWaterZoverA, rhodz);
  ASSERT_GT(p.kappa, 1.0f);
  ASSERT_LT(p.kappa, 10.0f);
  const float lambdaMean = -(std::log(p.kappa) + 0.42278433f + p.beta2);
  const float mean = p.xi * (lambdaMean + 3.0f);
  uint64_t expected = xorshift64(12345);
  EXPECT_EQ(straggledEnergyLoss(&state, 10.0f, kProtonMass, 1, kWaterZoverA, rhodz, mean), mean);
  EXPECT_EQ(state, expected);
}

struct Moments {
  double mean = 0, sd = 0;
};
Moments sampleLosses(float T, float rhodz, float meanLoss, int n, std::vector<float>* keep = nullptr) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  double s = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    const double d = straggledEnergyLoss(&state, T, kProtonMass, 1, kWaterZoverA, rhodz, meanLoss);
    s += d;
    s2 += d * d;
    if (keep) keep->push_back(static_cast<float>(d));
  }
  Moments m;
  m.mean = s / n;
  m.sd = std::sqrt(std::max(0.0, s2 / n - m.mean * m.mean));
  return m;
}

// Done-when: over many steps the mean loss equals the continuous loss within 0.3 %; the Gaussian regime
// has Bohr's spread within 2 %. 1e6 samples give statistical errors of about 0.02 % (mean) and 0.07 %
// (spread); the rest of each budget is for the table's interpolation and the Landau cut.
TEST(EnergyStraggling, MeanEqualsContinuousLossAndGaussianSpreadIsBohrs) {
  loadShippedTable();
  constexpr int kSamples = 1000000;
  constexpr double kMeanTolerance = 0.003;
  constexpr double kBohrTolerance = 0.02;
  // Gaussian regime: 10 MeV protons over 0.1 g/cm2 of water (kappa about 18), mean loss 4.5 MeV.
  ASSERT_GE(stragglingParams(10.0f, kProtonMass, 1, kWaterZoverA, 0.1f).kappa, 10.0f);
  Moments g = sampleLosses(10.0f, 0.1f, 4.5f, kSamples);
  EXPECT_NEAR(g.mean / 4.5, 1.0, kMeanTolerance);
  EXPECT_NEAR(g.sd / bohrStragglingSigma(10.0, kProtonMass, 1, kWaterZoverA, 0.1), 1.0, kBohrTolerance);
  // Vavilov regime: 100 MeV protons over 1 mm of water (kappa about 0.2), mean loss 0.7289 MeV (PSTAR).
  const float vk = stragglingParams(100.0f, kProtonMass, 1, kWaterZoverA, 0.1f).kappa;
  ASSERT_GT(vk, 0.01f);
  ASSERT_LT(vk, 10.0f);
  Moments v = sampleLosses(100.0f, 0.1f, 0.7289f, kSamples);
  EXPECT_NEAR(v.mean / 0.7289, 1.0, kMeanTolerance);
  // The Vavilov variance is Bohr's (the single-collision spectrum ends at Tmax): within 2 %.
  EXPECT_NEAR(v.sd / bohrStragglingSigma(100.0, kProtonMass, 1, kWaterZoverA, 0.1), 1.0, kBohrTolerance);
  // Landau regime, 150 MeV over 10 um of water (kappa about 0.002): the cut at lambda_max keeps the mean.
  const float lk = stragglingParams(150.0f, kProtonMass, 1, kWaterZoverA, 1e-3f).kappa;
  ASSERT_LT(lk, 0.01f);
  Moments l = sampleLosses(150.0f, 1e-3f, 5.445e-3f, kSamples);
  EXPECT_NEAR(l.mean / 5.445e-3, 1.0, kMeanTolerance);
}

// At small kappa the reduced loss follows Landau's distribution (below the cut at lambda_max), and it never
// exceeds lambda_max.
TEST(EnergyStraggling, SmallKappaFollowsLandau) {
  const float T = 150.0f, rhodz = 1e-3f, meanLoss = 5.445e-3f;
  const StragglingParams p = stragglingParams(T, kProtonMass, 1, kWaterZoverA, rhodz);
  const float lambdaMean = -(std::log(p.kappa) + 0.42278433f + p.beta2);
  const float lambdaMax =
      0.60715f + 1.1934f * lambdaMean + (0.67794f + 0.052382f * lambdaMean) * std::exp(0.94753f * lambdaMean + 0.74442f);
  std::vector<float> d;
  constexpr int kSamples = 200000;
  sampleLosses(T, rhodz, meanLoss, kSamples, &d);
  std::vector<double> lambda;
  for (float x : d) lambda.push_back((x - meanLoss) / p.xi + lambdaMean);
  std::sort(lambda.begin(), lambda.end());
  EXPECT_LE(lambda.back(), lambdaMax * (1 + 1e-5));
  // Kolmogorov distance to Landau truncated at lambda_max: below 1.63/sqrt(n) (1 % significance) plus the
  // table's interpolation error (~1e-3).
  const double Fmax = landau_gen::landauDistribution(lambdaMax);
  double dmax = 0;
  for (size_t i = 0; i < lambda.size(); i += 97) {
    const double F = landau_gen::landauDistribution(lambda[i]) / Fmax;
    dmax = std::max(dmax, std::fabs(F - (i + 0.5) / lambda.size()));
  }
  EXPECT_LT(dmax, 1.63 / std::sqrt(double(kSamples)) + 1e-3);
}

}  // namespace
}  // namespace brix
