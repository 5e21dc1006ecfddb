// The device program's step-scoring helpers on PoCL: spectrum bins at their edges, the ionization-detail
// contribution of a proton step with its sub-steps and its delta electrons (against the host's sampling), and
// the activation value of a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "device_program.h"
#include "materials/delta_electrons.h"

using brixtest::DeviceProgram;

namespace {

const char* const kScoringKernels = R"CL(
__kernel void test_spectrumBin(int logScale, float start, int nbins, float linFactor, float logFactor,
                               __global float* values, __global int* bins) {
  const int g = get_global_id(0);
  bins[g] = getSpectrumScoringBin(logScale, start, nbins, linFactor, logFactor, values[g]);
}

__kernel void test_ionizationDetail(__constant BrixEnv_s* env, __read_only image2d_t lut, float EA, float EB,
                                    float L, float w, __global double* out) {
  scoreIonizationDetail(EA, EB, L, w, env, lut, out);
}
__kernel void test_activation(__read_only image2d_t params, __read_only image2d_t cs, int stride, int imat, int c,
                              float L, float T, __global float* out) {
  out[0] = getActivationValue(params, cs, stride, imat, c, L, T);
}

// One proton step per work-item, seeded seed + g: its delta-electron contributions and its stream's state after.
__kernel void test_deltaElectrons(__constant BrixEnv_s* env, __read_only image2d_t lutDelta, ulong seed, float EA,
                                  float EB, float spRatio, float w, __global double* out, __global ulong* state) {
  const int g = get_global_id(0);
  StepGPU s = testStep(seed + (ulong)g, PROTON, EA);
  scoreDeltaElectrons(&s, EA, EB, spRatio, w, env, lutDelta, out + 2 * g);
  state[g] = s.randState;
}
)CL";

class DeviceScoring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(std::string(brixtest::kTestStepHelpers) + kScoringKernels);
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

TEST_F(DeviceScoring, ActivationSumsThePathwaysOfAComponent) {
  // The host's layout: one 1 MeV column per energy from 0 to 300 MeV; row 0 a constant 5 mb, row 1 sigma = E
  // mb. Material 1 (PMMA-like: carbon 5/15 and oxygen 2/15 of its atoms) feeds component 0 from both rows in
  // one cell of stride 6 [paths, 0, row, fraction, row, fraction]; material 0 has no pathway.
  const int npts = 301, stride = 6;
  std::vector<float> cs(2 * npts);
  for (int k = 0; k < npts; ++k) {
    cs[k] = 5.0f;
    cs[npts + k] = float(k);
  }
  const std::vector<float> params = {0, 0, 0, 0, 0, 0, 2, 0, 0, 5.0f / 15, 1, 2.0f / 15};
  struct Case {
    const char* name;
    int imat;
    float L, T;
    double expected;  // sum of sigma x fraction x L
  };
  const double carbon = 5.0 * 5 / 15;
  const std::vector<Case> cases = {
      {"on a column", 1, 1.0f, 50.0f, carbon + 50.0 * 2 / 15},
      {"between columns: linear", 1, 1.0f, 50.5f, carbon + 50.5 * 2 / 15},
      {"twice the path", 1, 2.0f, 50.0f, 2 * (carbon + 50.0 * 2 / 15)},
      {"at the last column", 1, 1.0f, 300.0f, carbon + 300.0 * 2 / 15},
      {"above the table: the last column", 1, 1.0f, 400.0f, carbon + 300.0 * 2 / 15},
      {"at rest", 1, 1.0f, 0.0f, carbon},
      {"material without a pathway", 0, 1.0f, 100.0f, 0.0},
  };
  DeviceProgram& p = *program_;
  cl_mem dParams = p.image2d(params, stride, 2);
  cl_mem dCs = p.image2d(cs, npts, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_mem out = p.buffer(std::vector<float>{-1.0f});
    cl_kernel k = p.kernel("test_activation");
    DeviceProgram::arg(k, 0, dParams);
    DeviceProgram::arg(k, 1, dCs);
    DeviceProgram::arg(k, 2, cl_int(stride));
    DeviceProgram::arg(k, 3, cl_int(c.imat));
    DeviceProgram::arg(k, 4, cl_int(0));
    DeviceProgram::arg(k, 5, c.L);
    DeviceProgram::arg(k, 6, c.T);
    DeviceProgram::arg(k, 7, out);
    p.run(k, {1});
    EXPECT_NEAR(p.read<float>(out, 1)[0], c.expected, 1e-5 * std::max(1.0, c.expected));
  }
}

TEST_F(DeviceScoring, DeltaElectronsAreTheHostsDrawsFromTheSameStream) {
  // Delta table from 1 keV to 10 MeV, 800 rows per e-fold: column 1 the row's energy (so component 1 sums the
  // electrons' energies, each read up to 1/800 low), column 2 a track length of 1 (component 0 counts them).
  const float Emin = 0.001f, Emax = 10.0f, fl = 800.0f;
  const int nrows = int(std::log(Emax / Emin) * fl) + 1, ncol = 3;
  std::vector<float> lut(size_t(nrows) * ncol);
  for (int r = 0; r < nrows; ++r) {
    lut[size_t(r) * ncol] = lut[size_t(r) * ncol + 1] = Emin * std::exp(r / fl);
    lut[size_t(r) * ncol + 2] = 1.0f;
  }
  const float Mp = 938.272f, me = 0.51099895f;
  std::vector<brix::pdata_s> pdata(8, brix::pdata_s{2212, Mp, 1.00728f, 1, 1, 0, 1, 1.0f});
  pdata[4] = brix::pdata_s{11, me, 0.000548580f, -1, 0, 0, 0, 1.0f};
  brix::BrixEnv_s env{};
  env.ID_Emin = 1.0f;
  env.ID_Emax = 300.0f;
  env.ID_Ncol = 2;
  env.ID_Emin_delta = Emin;
  env.ID_Emax_delta = Emax;
  env.ID_fLog2Idx_delta = fl;
  env.ID_Ncol_delta = ncol;
  struct Case {
    const char* name;
    float EA, EB, spRatio, Tmin, w;
    bool electrons;  // Tmax above Tmin and the step inside the table
  };
  // Largest transfers: 0.34 MeV at 150 MeV, 0.23 MeV at 100 MeV, 0.011 MeV at 5 MeV.
  const std::vector<Case> cases = {
      {"150 MeV, 10 keV threshold", 150.0f, 148.0f, 0.7f, 0.01f, 1.0f, true},
      {"100 MeV, 100 keV threshold, weight 2", 100.0f, 99.0f, 0.8f, 0.1f, 2.0f, true},
      {"5 MeV: largest transfer below the threshold", 5.0f, 4.9f, 0.5f, 0.1f, 1.0f, false},
      {"step above the table", 400.0f, 390.0f, 0.5f, 0.01f, 1.0f, false},
  };
  const int n = 64;
  const cl_ulong seed = 0x9E3779B97F4A7C15ull;
  DeviceProgram& p = *program_;
  cl_mem image = p.image2d(lut, ncol, nrows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.DeltarayProductionThreshold = c.Tmin;
    cl_mem dEnv = p.buffer(std::vector<brix::BrixEnv_s>{env});
    cl_mem dPdata = p.buffer(pdata);
    cl_kernel setup = p.kernel("setupEnvPointers");
    DeviceProgram::arg(setup, 0, dEnv);
    for (cl_uint i = 1; i < 9; ++i) DeviceProgram::arg(setup, i, dPdata);
    p.run(setup, {1});
    cl_mem out = p.buffer(std::vector<double>(2 * n, 0.0));
    cl_mem state = p.buffer(std::vector<cl_ulong>(n, 0));
    cl_kernel k = p.kernel("test_deltaElectrons");
    DeviceProgram::arg(k, 0, dEnv);
    DeviceProgram::arg(k, 1, image);
    DeviceProgram::arg(k, 2, seed);
    DeviceProgram::arg(k, 3, c.EA);
    DeviceProgram::arg(k, 4, c.EB);
    DeviceProgram::arg(k, 5, c.spRatio);
    DeviceProgram::arg(k, 6, c.w);
    DeviceProgram::arg(k, 7, out);
    DeviceProgram::arg(k, 8, state);
    p.run(k, {size_t(n)});
    const auto o = p.read<double>(out, 2 * n);
    const auto st = p.read<cl_ulong>(state, n);
    int seen = 0;
    // The host's split at the clipped upper energy, with the largest transfer as the host's scoring computes it.
    const float H = std::min(c.EA, env.ID_Emax);
    const float Ed = (1 - c.spRatio) * (H - std::max(c.EB, env.ID_Emin));
    const double gamma = H / double(Mp) + 1, beta = std::sqrt(H * (H + 2.0 * Mp)) / (H + double(Mp));
    const double mr = me / double(Mp);
    const double Tmax = 2 * me * beta * beta * gamma * gamma / (1 + 2 * gamma * mr + mr * mr);
    for (int g = 0; g < n; ++g) {
      uint64_t rng = seed + uint64_t(g);
      std::vector<float> e;
      if (c.EB < env.ID_Emax && c.EA > env.ID_Emin && Tmax > c.Tmin)
        e = brix::splitDeltaElectronEnergies(rng, H, Ed, c.Tmin, float(Tmax), Mp);
      ASSERT_EQ(st[g], rng) << "stream of step " << g;
      ASSERT_EQ(o[2 * g], c.w * double(e.size())) << "electrons of step " << g;
      double sum = 0;
      for (float t : e) {
        EXPECT_GE(t, c.Tmin);
        EXPECT_LE(t, Tmax * (1 + 1e-6));
        sum += t;
      }
      // All of the loss to delta electrons but a rest below the threshold; the table reads at most 1/800 low.
      if (c.electrons) {
        EXPECT_GT(sum, Ed - c.Tmin);
        EXPECT_LE(sum, Ed * (1 + 1e-5));  // float subtractions of the budget
      }
      EXPECT_LE(o[2 * g + 1], c.w * sum * (1 + 1e-6));
      EXPECT_GE(o[2 * g + 1], c.w * sum * (1 - 1.0 / fl) - 1e-9);
      seen += int(e.size());
    }
    EXPECT_EQ(c.electrons, seen > 0);
  }
}
