// The device program's step-scoring helpers on PoCL: spectrum bins at their edges and the ionization-detail
// contribution of a proton step, with its sub-steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"

using brixtest::DeviceProgram;

namespace {

const char* const kTestKernels = R"CL(
__kernel void test_spectrumBin(int logScale, float start, int nbins, float linFactor, float logFactor,
                               __global float* values, __global int* bins) {
  const int g = get_global_id(0);
  bins[g] = getSpectrumScoringBin(logScale, start, nbins, linFactor, logFactor, values[g]);
}

__kernel void test_ionizationDetail(__constant BrixEnv_s* env, __read_only image2d_t lut, float EA, float EB,
                                    float L, float w, __global double* out) {
  scoreIonizationDetail(EA, EB, L, w, env, lut, out);
}
)CL";

class DeviceScoring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(kTestKernels);
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(program_->built()) << program_->buildLog(); }
  static DeviceProgram* program_;
};
DeviceProgram* DeviceScoring::program_ = nullptr;

}  // namespace

TEST_F(DeviceScoring, SpectrumBinsScoreOnlyInsideTheirRange) {
  struct Axis {
    const char* name;
    int logScale;
    float start;
    int nbins;
    float linFactor, logFactor;
    std::vector<float> values;
    std::vector<int> bins;
  };
  // Linear: 10 bins of 0.5 from 2 (factor 2 per unit); logarithmic: 5 bins per e-fold from 1.
  const std::vector<Axis> axes = {
      {"linear", 0, 2.0f, 10, 2.0f, 0.0f, {1.99f, 2.0f, 2.26f, 6.99f, 7.0f, 9.0f}, {-1, 0, 0, 9, -1, -1}},
      {"logarithmic", 1, 1.0f, 10, 0.0f, 5.0f, {0.9f, 1.0f, 1.3f, 7.3f, 7.4f, 0.0f}, {-1, 0, 1, 9, -1, -1}},
  };
  DeviceProgram& p = *program_;
  for (const Axis& a : axes) {
    SCOPED_TRACE(a.name);
    cl_mem v = p.buffer(a.values);
    cl_mem b = p.buffer(std::vector<int>(a.values.size(), 99));
    cl_kernel k = p.kernel("test_spectrumBin");
    DeviceProgram::arg(k, 0, cl_int(a.logScale));
    DeviceProgram::arg(k, 1, a.start);
    DeviceProgram::arg(k, 2, cl_int(a.nbins));
    DeviceProgram::arg(k, 3, a.linFactor);
    DeviceProgram::arg(k, 4, a.logFactor);
    DeviceProgram::arg(k, 5, v);
    DeviceProgram::arg(k, 6, b);
    p.run(k, {a.values.size()});
    EXPECT_EQ(p.read<int>(b, a.values.size()), a.bins);
  }
}

TEST_F(DeviceScoring, IonizationDetailSplitsAStepIntoSubSteps) {
  // Table from 1 to 300 MeV, 1000 rows per e-fold. Column 1 is 1 from row 2298 (9.9537 MeV) up and 0 below,
  // so component 1 adds L / n for each sub-step above 9.9537 MeV. A step from 10 to 9 MeV is split into
  // 1 + 100 x 0.1 + 0.5 = 11.5 -> 11 sub-steps at 10 - (k + 0.5) / 11 MeV: only the first (9.9545 MeV) lies
  // above, so component 1 is L / 11 (10 sub-steps would give 0, 12 would give L / 12).
  const float Emin = 1.0f, Emax = 300.0f, fl = 1000.0f;
  const int nrows = int(std::log(Emax / Emin) * fl) + 1, ncol = 2, firstRow = 2298;
  std::vector<float> lut(size_t(nrows) * ncol);
  for (int r = 0; r < nrows; ++r) {
    lut[size_t(r) * ncol] = Emin * std::exp(r / fl);
    lut[size_t(r) * ncol + 1] = r >= firstRow ? 1.0f : 0.0f;
  }
  brix::BrixEnv_s env{};
  env.ID_Emin = Emin;
  env.ID_Emax = Emax;
  env.ID_fLog2Idx = fl;
  env.ID_Ncol = ncol;
  struct Case {
    const char* name;
    int mode;
    float EA, EB, L, w;
    double tl;    // expected component 0
    double sum;   // expected component 1
  };
  const float L = 0.2f;
  const std::vector<Case> cases = {
      {"mode 2, 10 to 9 MeV: 11 sub-steps", 2, 10.0f, 9.0f, L, 1.0f, L, L / 11.0},
      {"mode 2, weight 3", 2, 10.0f, 9.0f, L, 3.0f, 3 * L, 3 * L / 11.0},
      {"mode 1: the row at the upper energy", 1, 10.0f, 9.0f, L, 1.0f, L, L},
      {"step ending below the table: track length of the part inside", 2, 1.5f, 0.5f, L, 1.0f, L * 0.5f, 0.0},
      {"step above the table", 2, 400.0f, 350.0f, L, 1.0f, 0.0, 0.0},
  };
  DeviceProgram& p = *program_;
  cl_mem image = p.image2d(lut, ncol, nrows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.ID_mode = c.mode;
    cl_mem dEnv = p.buffer(std::vector<brix::BrixEnv_s>{env});
    cl_mem out = p.buffer(std::vector<double>(ncol, 0.0));
    cl_kernel k = p.kernel("test_ionizationDetail");
    DeviceProgram::arg(k, 0, dEnv);
    DeviceProgram::arg(k, 1, image);
    DeviceProgram::arg(k, 2, c.EA);
    DeviceProgram::arg(k, 3, c.EB);
    DeviceProgram::arg(k, 4, c.L);
    DeviceProgram::arg(k, 5, c.w);
    DeviceProgram::arg(k, 6, out);
    p.run(k, {1});
    const auto o = p.read<double>(out, ncol);
    EXPECT_NEAR(o[0], c.tl, 1e-6 * std::max(1.0, c.tl));
    EXPECT_NEAR(o[1], c.sum, 1e-6);
  }
}
