// Multiple scattering: widths and the step limit at worked values, the 2GR tables (load, rescaling, empty
// cells, lookups at the corners, refusal of short tables naming the file), the set-up per mode, the
// sampling moments against Fermi-Eyges over 1e6 steps, and the scattering of whole steps.
#include "physics/mcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/physics_settings.h"
#include "core/random.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/mcs_formulas.h"
#include "plugins/plugin_manager.h"
#include "records/step.h"

namespace brix {
namespace {

class McsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.init();
    matManager.activateAllMaterials();
    matManager.buildMatTable();
    water = matManager.findMat("water");
    ASSERT_GE(water, 0);
    mcsSigmaCRescaleFactor = 1.0f;
    mcsMode = 6;
    lTracking_mcs = true;
    lPenelopeLDA = false;
    pluginManager.master.UserHook_mcs_theta.clear();
  }
  void TearDown() override {
    matManager.materials.clear();
    particleManager.reset();
    pluginManager.master.UserHook_mcs_theta.clear();
    mcsMode = 6;
  }
  Step protonStep(float T, float pathLength, int imat) {
    Step s;
    s.randState = 0x2545F4914F6CDD1Dull;
    s.iray = kPROTON;
    s.A.T = T;
    s.A.v = {0, 0, 1};
    s.B.v = {0, 0, 1};
    s.A.ireg = 255;  // no region: no lateral shift
    s.pathLength = pathLength;
    s.imatA = static_cast<int16_t>(imat);
    s.rho = matManager.getMat_rho(imat);
    return s;
  }
  int water = -1;
};

// Seven synthetic table texts: value = code + 0.01 j + 0.0001 i (code 1..7) for the widths and the tail
// parameters, w1 = 0.9 everywhere except one empty cell, and probabilities w2 = 0.001 j + 0.00001 i and
// w3 = 0.1 - w2 that add up to 1 with w1.
void syntheticTexts(std::string* texts) {
  for (int k = 0; k < 7; ++k) {
    std::ostringstream s;
    for (int j = 0; j < kMcsRows; ++j)
      for (int i = 0; i < kMcsCols; ++i) {
        float v = (k + 1) + 0.01f * j + 0.0001f * i;
        if (k == 0) v = (j == 3 && i == 4) ? 0.0f : 0.9f;
        if (k == 2 || k == 4) v = 0.001f * j + 0.00001f * i;
        if (k == 4) v = 0.1f - v;
        s << v << (i + 1 < kMcsCols ? " " : "\n");
      }
    texts[k] = s.str();
  }
}

TEST_F(McsTest, WidthsAndStepLimitAtWorkedValues) {
  // Highland for 1 g/cm2 of water (X0 = 36.08 g/cm2) at 150 MeV: 7.00 mrad (p beta = 279.33 MeV).
  Step s = protonStep(150.0f, 1.0f, water);
  EXPECT_NEAR(Highland(s, 1.0f, 36.08f), 7.00e-3f, 0.005e-3f);
  EXPECT_FLOAT_EQ(matManager.getMat_Lrad(water), 36.08f);
  // Below x/X0 = 3.8e-12 the logarithmic correction is negative: width 0.
  EXPECT_EQ(Highland(s, 1e-12f * 36.08f, 36.08f), 0.0f);
  EXPECT_GT(Highland(s, 1e-11f * 36.08f, 36.08f), 0.0f);
  // Rossi-Greisen-Fippel: 1.04 * 12.9 / 279.33 * sqrt(1/36.08) = 8.00 mrad.
  EXPECT_NEAR(RossiGreisenFippel(s, 1.0f, 36.08f), 1.04 * 12.9 / 279.33 * std::sqrt(1 / 36.08), 1e-6);
  // The width rescaling scales both.
  mcsSigmaCRescaleFactor = 2.0f;
  EXPECT_NEAR(Highland(s, 1.0f, 36.08f), 14.00e-3f, 0.01e-3f);
  mcsSigmaCRescaleFactor = 1.0f;
  // Step limit: (0.6 p beta / 13.6)^2 X0 / rho = (0.6 * 279.33 / 13.6)^2 * 36.08 = 5479 cm.
  EXPECT_NEAR(mcsStepLimiter(s), 5479.0f, 2.0f);
  s.iray = kNEUTRON;
  EXPECT_TRUE(std::isinf(mcsStepLimiter(s)));
  s.iray = kPROTON;
  s.rho = 0;
  EXPECT_TRUE(std::isinf(mcsStepLimiter(s)));
}

TEST_F(McsTest, TwoGRTablesLoadRescaleAndLookUpAtTheCorners) {
  std::string texts[7];
  syntheticTexts(texts);
  mcsSigmaCRescaleFactor = 2.0f;
  initMCS();  // mode 6: allocates the zero-filled GPU copy
  std::string error;
  ASSERT_TRUE(loadMCSTables2GR(texts, kMcsTableEntries, error)) << error;
  // sigma_c is 2 * 1.06 = 2.12 times the file; the others as read.
  EXPECT_FLOAT_EQ(sigma_c_2GR[10][20], (2 + 0.1f + 0.002f) * 2.12f);
  EXPECT_FLOAT_EQ(sigma_t_2GR[10][20], 4 + 0.1f + 0.002f);
  EXPECT_FLOAT_EQ(m_2GR[50][47], 7 + 0.5f + 0.0047f);
  // The empty cell: weight 1, zero widths, tail parameters 1.
  EXPECT_EQ(weight1_2GR[3][4], 1.0f);
  EXPECT_EQ(sigma_c_2GR[3][4], 0.0f);
  EXPECT_EQ(sigma_t_2GR[3][4], 0.0f);
  EXPECT_EQ(b_2GR[3][4], 1.0f);
  // The GPU copy: weight1, sigma_c (rescaled), weight2, sigma_t, b, m.
  const float* g = reinterpret_cast<const float*>(MCSTAB);
  EXPECT_EQ(g[0], weight1_2GR[0][0]);
  EXPECT_EQ(g[kMcsRows * kMcsCols + 10 * kMcsCols + 20], sigma_c_2GR[10][20]);
  EXPECT_EQ(g[4 * kMcsRows * kMcsCols + 7], b_2GR[0][7]);
  EXPECT_EQ(g[6 * kMcsRows * kMcsCols - 1], m_2GR[50][47]);
  // Lookups: the corner cell exactly at T = 1 MeV, log step -4; the upper edges clamp onto the last cell;
  // half way between nodes the mean of the neighbours.
  float out[7];
  getMCSParameters_2GR(1.0f, -4.0f, out);
  EXPECT_EQ(out[3], sigma_t_2GR[0][0]);
  getMCSParameters_2GR(236.0f, 1.0f, out);
  EXPECT_NEAR(out[3], sigma_t_2GR[50][47], 1e-5);
  getMCSParameters_2GR(3.5f, -3.95f, out);
  EXPECT_NEAR(out[3], 4 + 0.005f + 0.00005f, 1e-5);
  EXPECT_NEAR(out[6], 7 + 0.005f + 0.00005f, 1e-5);
}

TEST_F(McsTest, ShortTablesAreRefusedNamingTheFileAndEndOfFileAfterTheLastNumberIsAccepted) {
  std::string texts[7];
  syntheticTexts(texts);
  for (auto& t : texts) t.pop_back();  // no line end after the last number
  std::string error;
  EXPECT_TRUE(loadMCSTables2GR(texts, kMcsTableEntries, error)) << error;
  struct Case { int table; std::string text; const char* expect; };
  const Case cases[] = {{3, texts[3].substr(0, texts[3].rfind(' ')), "holds 2447 numbers"},
                        {5, "", "is missing or empty"},
                        {6, "1 2 x", "not a number at number 3"}};
  for (const Case& c : cases) {
    std::string t[7];
    syntheticTexts(t);
    t[c.table] = c.text;
    error.clear();
    EXPECT_FALSE(loadMCSTables2GR(t, kMcsTableEntries, error));
    EXPECT_NE(error.find(kMcsTableEntries[c.table]), std::string::npos) << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

// A parameter no scattering distribution has is refused naming the table, the number's place in the file,
// its cell and its value: a probability above 1 or a tail exponent of 1/2 or less would draw NaN angles, a
// huge width would throw protons backwards. An empty cell (w1 = 0) is checked only for finite numbers.
TEST_F(McsTest, ParametersOutsideTheirRangesAreRefusedNamingTheCell) {
  struct Case {
    int table, j, i;
    const char* value;
    const char* expect;  // empty: accepted
  };
  const Case cases[] = {
      {0, 0, 0, "1", ""},                              // w1 = 1 (w2 0 here)
      {6, 10, 20, "0.5001", ""},                       // just above the tail exponent's lower edge
      {1, 50, 47, "100", ""},                          // the widest width
      {3, 3, 4, "1e30", ""},                           // in the empty cell: no width is read
      {3, 3, 4, "nan", "not a number at number 149"},  // read as no number, in an empty cell too
      {0, 0, 0, "1.5",
       "number 1 (thickness row 1 of 51, 10^-4 g/cm2; energy column 1 of 48, 1 MeV): w1 = 1.5 "
       "lies outside 0 to 1"},
      {2, 10, 20, "0.2",
       "number 501 (thickness row 11 of 51, 10^-3 g/cm2; energy column 21 of 48, 101 MeV): "
       "w2 = 0.2 makes w1 + w2 = 1.1"},
      {4, 10, 20, "-0.1", "w3 = -0.1 lies outside 0 to 1"},
      {1, 10, 20, "-1e-3", "sigma_c = -0.001 lies outside 0 to 100 rad"},
      {3, 10, 20, "1e30", "sigma_t = 1e+30 lies outside 0 to 100 rad"},
      {3, 10, 20, "inf", "not a number at number 501"},
      {5, 10, 20, "0", "b = 0 is not above 0"},
      {6, 10, 20, "0.5", "m = 0.5 is not above 0.5"},
      {6, 10, 20, "1e30", "m = 1e+30 is not above 0.5 and at most 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kMcsTableEntries[c.table]) + " " + c.value);
    std::string t[7];
    syntheticTexts(t);
    // Replace number j * 48 + i of the table's text (numbers are separated by single blanks or line ends).
    std::size_t at = 0;
    for (int n = 0; n < c.j * kMcsCols + c.i; ++n) at = t[c.table].find_first_of(" \n", at) + 1;
    const std::size_t end = t[c.table].find_first_of(" \n", at);
    t[c.table].replace(at, end - at, c.value);
    if (c.table == 0 && std::string(c.value) == "1") {  // w1 = 1 leaves no room for w2
      std::size_t w2 = t[2].find(' ');
      t[2].replace(0, w2, "0");
    }
    std::string error;
    const float before = sigma_t_2GR[10][20];
    const bool accepted = loadMCSTables2GR(t, kMcsTableEntries, error);
    EXPECT_EQ(accepted, *c.expect == '\0') << error;
    if (accepted) continue;
    EXPECT_EQ(sigma_t_2GR[10][20], before);  // the tables are unchanged
    EXPECT_NE(error.find("scattering table '" + std::string(kMcsTableEntries[c.table]) + "'"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST_F(McsTest, SetUpPerMode) {
  lTracking_mcs = false;
  MCSTABsize = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(initMCS(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(MCSTABsize, 0);
  lTracking_mcs = true;
  mcsMode = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(initMCS(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "mode 2 not implemented\nvalid modes are presently: 0,5 and 6 with default=5\n");
  // Modes that do not build the GPU copy leave it zero-filled.
  for (int mode : {0, 6}) {
    mcsMode = mode;
    ASSERT_EQ(initMCS(), 0);
    ASSERT_EQ(MCSTABsize, 58752);
    bool allZero = true;
    for (int i = 0; i < MCSTABsize; ++i) allZero &= MCSTAB[i] == 0;
    EXPECT_TRUE(allZero) << "mode " << mode;
  }
  EXPECT_EQ(modeName[5], "double gaussian + rutherford model (2GR)");
  // Mode 5 reads the shipped tables from the data repository.
  dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  mcsMode = 5;
  ASSERT_EQ(initMCS(), 0);
  float out[7];
  getMCSParameters_2GR(150.0f, 0.0f, out);
  EXPECT_GT(out[0], 0.5f);  // most of the probability in the core
  // The core width of Moliere's distribution (times the 1.06 calibration) near Highland's 7.0 mrad.
  EXPECT_NEAR(out[1], 7.0e-3f, 0.1 * 7.0e-3f);
}

// Done-when: over 1e6 steps the projected angle's RMS equals the model's sigma, and the lateral shift and its
// correlation with the angle follow the Fermi-Eyges moments of one step: <y^2> = sigma^2 dz^2/3,
// <theta y> = sigma^2 dz/2. Statistical errors with 1e6 samples: 0.07 % on the RMS, 0.1-0.2 % on the
// second moments; tolerance 0.5 %.
TEST_F(McsTest, GaussianSamplingFollowsFermiEygesOver1e6Steps) {
  constexpr int kSteps = 1000000;
  constexpr double kTol = 0.005;
  const float sigma = 7.0e-3f, dz = 1.0f;
  uint64_t state = 0x853C49E6748FEA9Bull;
  double tt = 0, yy = 0, ty = 0, tx = 0, sx = 0;
  for (int i = 0; i < kSteps; ++i) {
    float px, py, dx, dy;
    sampleGaussianScatter(&state, sigma, dz, px, py, dx, dy);
    tt += double(px) * px;
    yy += double(dx) * dx;
    ty += double(px) * dx;
    tx += double(px) * py;
    sx += double(px) * dy;
  }
  const double s2 = double(sigma) * sigma;
  EXPECT_NEAR(std::sqrt(tt / kSteps) / sigma, 1.0, kTol);
  EXPECT_NEAR(yy / kSteps / (s2 * dz * dz / 3), 1.0, 2 * kTol);
  EXPECT_NEAR(ty / kSteps / (s2 * dz / 2), 1.0, 2 * kTol);
  // The two projections are independent.
  EXPECT_NEAR(tx / kSteps / s2, 0.0, 0.005);
  EXPECT_NEAR(sx / kSteps / (s2 * dz), 0.0, 0.005);
}

// The steps compose into Fermi-Eyges transport: 1e5 histories of 10 steps (1e6 steps) through a slab of
// L = 10 dz at constant scattering power T = sigma^2 / dz give <theta^2> = T L, <theta y> = T L^2 / 2 and
// <y^2> = T L^3 / 3 (Eyges 1948, small angles, no energy loss). Statistical errors about 0.5 %; tolerance 2 %.
TEST_F(McsTest, StepsComposeIntoFermiEygesMomentsOfASlab) {
  constexpr int kHistories = 100000, kSteps = 10;
  const float sigma = 5e-3f, dz = 0.5f;
  uint64_t state = 0xDA3E39CB94B95BDBull;
  double tt = 0, ty = 0, yy = 0;
  for (int h = 0; h < kHistories; ++h) {
    double theta = 0, y = 0;
    for (int k = 0; k < kSteps; ++k) {
      float px, py, dx, dy;
      sampleGaussianScatter(&state, sigma, dz, px, py, dx, dy);
      y += theta * dz + dx;
      theta += px;
    }
    tt += theta * theta, ty += theta * y, yy += y * y;
  }
  const double Ts = double(sigma) * sigma / dz, L = kSteps * dz;
  EXPECT_NEAR(tt / kHistories / (Ts * L), 1.0, 0.02);
  EXPECT_NEAR(ty / kHistories / (Ts * L * L / 2), 1.0, 0.02);
  EXPECT_NEAR(yy / kHistories / (Ts * L * L * L / 3), 1.0, 0.02);
}

TEST_F(McsTest, ScatteringOfAStepByParticleAndMode) {
  // A photon: no change, no draw.
  Step ph = protonStep(100.0f, 1.0f, water);
  ph.iray = kPHOTON;
  const uint64_t st = ph.randState;
  mcscattering(ph);
  EXPECT_EQ(ph.randState, st);
  EXPECT_EQ(ph.B.v.z, 1.0f);
  // Mode 6 and mode 0: the projected angle's RMS over many steps is the model's width.
  for (int mode : {6, 0}) {
    mcsMode = mode;
    Step s = protonStep(150.0f, 1.0f, water);
    const float sigma = mode == 6 ? RossiGreisenFippel(s, 1.0f, 36.08f) : Highland(s, 1.0f, 36.08f);
    double sum = 0;
    constexpr int n = 100000;
    for (int i = 0; i < n; ++i) {
      s.B.v = s.A.v = {0, 0, 1};
      mcscattering(s);
      sum += double(s.B.v.x) * s.B.v.x;
    }
    EXPECT_NEAR(std::sqrt(sum / n) / sigma, 1.0, 0.01) << "mode " << mode;  // 0.2 % statistics + tan vs angle
  }
}

TEST_F(McsTest, Mode5OnAStepScalesTheWaterTablesByTheRadiationLength) {
  dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  mcsMode = 5;
  ASSERT_EQ(initMCS(), 0);
  const int al = matManager.findMat("Al");
  ASSERT_GE(al, 0);
  const float X0 = matManager.getMat_Lrad(al);
  ASSERT_LT(X0, 30.0f);
  // Same areal thickness in water and al: the median deflection scales with sqrt(X0_water / X0).
  auto medianAngle = [&](int imat) {
    Step s = protonStep(150.0f, 1.0f / matManager.getMat_rho(imat), imat);
    std::vector<float> a;
    for (int i = 0; i < 40001; ++i) {
      s.B.v = s.A.v = {0, 0, 1};
      mcscattering(s);
      a.push_back(std::sqrt(s.B.v.x * s.B.v.x + s.B.v.y * s.B.v.y));
    }
    std::nth_element(a.begin(), a.begin() + 20000, a.end());
    return a[20000];
  };
  EXPECT_NEAR(medianAngle(al) / medianAngle(water), std::sqrt(36.08f / X0), 0.02);
}

float hookMinusOne(Step*) { return -1.0f; }
float hookZero(Step*) { return 0.0f; }

TEST_F(McsTest, PluginPolarAngle) {
  // -1: the engine's model runs; 0: the direction is only renormalised, but the azimuth is drawn.
  pluginManager.master.UserHook_mcs_theta = {hookMinusOne};
  Step s = protonStep(150.0f, 1.0f, water);
  mcscattering(s);
  EXPECT_NE(s.B.v.x, 0.0f);
  pluginManager.master.UserHook_mcs_theta = {hookMinusOne, hookZero};
  s = protonStep(150.0f, 1.0f, water);
  s.B.v = {0, 0, 2};
  const uint64_t st = s.randState;
  mcscattering(s);
  EXPECT_FLOAT_EQ(s.B.v.z, 1.0f);
  EXPECT_EQ(s.randState, xorshift64(st));
}

// A particle at rest or a step of no length is not scattered and not stopped as a fault, in either mode
// (a zero-energy secondary's first step used to come out as 0 x infinity = NaN).
TEST_F(McsTest, NothingToScatterAtRestOrOnAStepOfNoLength) {
  struct Case {
    float T, pathLength;
  };
  for (int mode : {6, 0})
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.0f, 0.1f}, Case{100.0f, 0.0f}}) {
      mcsMode = mode;
      const uint64_t before = mcsNaNDirectionCount.load();
      Step s = protonStep(c.T, c.pathLength, water);
      mcscattering(s);
      EXPECT_EQ(s.B.v.x, 0.0f) << mode << " " << c.T << " " << c.pathLength;
      EXPECT_EQ(s.B.v.z, 1.0f);
      EXPECT_EQ(s.flags & fErrorOccurred, 0);
      EXPECT_EQ(mcsNaNDirectionCount.load(), before);
    }
}

TEST_F(McsTest, NaNDirectionStopsTheParticleAndIsCountedAndWarnedOnce) {
  const uint64_t before = mcsNaNDirectionCount.load();
  Step s = protonStep(150.0f, 1.0f, water);
  s.A.v = {std::numeric_limits<float>::quiet_NaN(), 0, 1};
  s.B.v = s.A.v;
  testing::internal::CaptureStdout();
  mcscattering(s);
  const std::string first = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::isnan(s.B.v.x) || std::isnan(s.B.v.y) || std::isnan(s.B.v.z));
  EXPECT_EQ(s.E_loc, 150.0f);
  EXPECT_EQ(s.B.T, 0.0);
  EXPECT_EQ(s.flags & (fFinalStep | fErrorOccurred), fFinalStep | fErrorOccurred);
  Step t = protonStep(150.0f, 1.0f, water);
  t.A.v = t.B.v = {0, std::numeric_limits<float>::quiet_NaN(), 1};
  testing::internal::CaptureStdout();
  mcscattering(t);
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mcsNaNDirectionCount.load(), before + 2);
  if (before == 0) {
    EXPECT_NE(first.find("mcs error ==>"), std::string::npos) << first;
  }
  EXPECT_EQ(second, "");
}

}  // namespace
}  // namespace brix
