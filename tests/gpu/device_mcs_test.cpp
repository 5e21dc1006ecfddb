// Multiple scattering on the device (PoCL): the sampled projected angles have the host's widths (Highland,
// Rossi-Greisen-Fippel, the tabulated 2GR model), the lateral shifts carry the Fermi-Eyges moments, and the
// width factor is applied once: to the Gaussian widths, not again to the 2GR table (rescaled at load).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"
#include "physics/mcs_formulas.h"

using brixtest::DeviceProgram;

namespace {

const char* const kMcsKernels = R"CL(
__kernel void test_mcs(__read_only image3d_t tab, int mode, int iray, float T, float m, int q, float rho, float X0,
                       float dz, __global float* out) {
  const int g = get_global_id(0);
  StepGPU s;
  s.randState = 0x9E3779B97F4A7C15ul * (ulong)(g + 1);
  s.iray = iray;
  s.pathLength = dz;
  s.A.T = T;
  s.A.v = vec3(0.0f, 0.0f, 1.0f);
  s.B = s.A;
  float dx, dy;
  mcscattering(&s, tab, mode, m, q, 1.0f, rho, X0, &dx, &dy);
  out[4 * g] = s.B.v.x / s.B.v.z;  // small-angle projections on e1 = x, e2 = y
  out[4 * g + 1] = s.B.v.y / s.B.v.z;
  out[4 * g + 2] = dx;
  out[4 * g + 3] = dy;
}
)CL";

constexpr size_t kN = 8192;
constexpr float kMp = 938.272f, kWaterX0 = 36.08f;

struct Moments {
  double rmsX, rmsY, meanX, covXdx, varDx;
};

class DeviceMcs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(kMcsKernels);
    // The same program with a width factor of 1.5.
    std::string opt = brixtest::deviceTestOptions();
    opt.replace(opt.find("MCSSIGMACRESCALEFACTOR=1.000000"), 31, "MCSSIGMACRESCALEFACTOR=1.500000");
    scaled_ = new DeviceProgram(kMcsKernels, opt);
  }
  static void TearDownTestSuite() {
    delete program_;
    delete scaled_;
    program_ = scaled_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(program_->built()) << program_->buildLog();
    ASSERT_TRUE(scaled_->built()) << scaled_->buildLog();
  }

  // A 2GR table whose core holds every draw (w1 = 1) with the width s1 everywhere.
  static std::vector<float> coreOnlyTable(float s1) {
    std::vector<float> t(48 * 51 * 6, 0.0f);
    for (int i = 0; i < 48 * 51; ++i) {
      t[i] = 1.0f;
      t[48 * 51 + i] = s1;
    }
    return t;
  }

  static Moments sample(DeviceProgram& p, const std::vector<float>& table, int mode, int iray, float T, int q,
                        float X0, float dz) {
    cl_mem tab = p.image3d(table, 48, 51, 6);
    cl_mem out = p.buffer(std::vector<float>(4 * kN));
    cl_kernel k = p.kernel("test_mcs");
    DeviceProgram::arg(k, 0, tab);
    DeviceProgram::arg(k, 1, cl_int(mode));
    DeviceProgram::arg(k, 2, cl_int(iray));
    DeviceProgram::arg(k, 3, T);
    DeviceProgram::arg(k, 4, kMp);
    DeviceProgram::arg(k, 5, cl_int(q));
    DeviceProgram::arg(k, 6, 1.0f);
    DeviceProgram::arg(k, 7, X0);
    DeviceProgram::arg(k, 8, dz);
    DeviceProgram::arg(k, 9, out);
    p.run(k, {kN});
    const auto o = p.read<float>(out, 4 * kN);
    double sx = 0, sy = 0, mx = 0, cxd = 0, vd = 0;
    for (size_t i = 0; i < kN; ++i) {
      sx += double(o[4 * i]) * o[4 * i];
      sy += double(o[4 * i + 1]) * o[4 * i + 1];
      mx += o[4 * i];
      cxd += double(o[4 * i]) * o[4 * i + 2];
      vd += double(o[4 * i + 2]) * o[4 * i + 2];
    }
    return {std::sqrt(sx / kN), std::sqrt(sy / kN), mx / kN, cxd / kN, vd / kN};
  }

  static DeviceProgram* program_;
  static DeviceProgram* scaled_;
};
DeviceProgram* DeviceMcs::program_ = nullptr;
DeviceProgram* DeviceMcs::scaled_ = nullptr;

// 8192 draws give an rms to 0.8 % (one standard error) and the Fermi-Eyges moments to about 2 %; the
// tolerances are about four standard errors.
constexpr double kRmsTol = 0.035, kMomentTol = 0.08;

}  // namespace

TEST_F(DeviceMcs, GaussianWidthsAndFermiEygesMomentsOfAWaterStep) {
  // 100 MeV protons through 1 cm of water (proton index 2).
  const float T = 100.0f, dz = 1.0f;
  struct Case {
    const char* name;
    int mode;
    double sigma;
  };
  const std::vector<Case> cases = {
      {"Highland", 0, brix_highland(T, kMp, 1, 1.0f, dz, kWaterX0)},
      {"Rossi-Greisen with Fippel's factor", 6, brix_rossi_greisen_fippel(T, kMp, 1.0f, dz, kWaterX0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Moments m = sample(*program_, coreOnlyTable(0.0f), c.mode, 2, T, 1, kWaterX0, dz);
    EXPECT_NEAR(m.rmsX / c.sigma, 1.0, kRmsTol);
    EXPECT_NEAR(m.rmsY / c.sigma, 1.0, kRmsTol);
    EXPECT_NEAR(m.meanX, 0.0, 4 * c.sigma / std::sqrt(double(kN)));
    // Fermi-Eyges over the step: <theta y> = sigma^2 dz / 2, <y^2> = sigma^2 dz^2 / 3.
    EXPECT_NEAR(m.covXdx / (c.sigma * c.sigma * dz / 2), 1.0, kMomentTol);
    EXPECT_NEAR(m.varDx / (c.sigma * c.sigma * dz * dz / 3), 1.0, kMomentTol);
  }
  // The width the device reproduces agrees with the Lynch-Dahl form of Highland's formula, with beta^2 in the
  // logarithm (13.6 / (p beta) sqrt(x/X0) (1 + 0.038 ln(x / (X0 beta^2))) = 11.0 mrad here), within the 11 %
  // accuracy stated for it (the engine's form gives 10.3 mrad).
  const double g = 1.0 + T / kMp, b2 = 1.0 - 1.0 / (g * g), pbeta = kMp * g * b2, r = dz / kWaterX0;
  const double lynchDahl = 13.6 / pbeta * std::sqrt(r) * (1.0 + 0.038 * std::log(r / b2));
  EXPECT_NEAR(brix_highland(T, kMp, 1, 1.0f, dz, kWaterX0) / lynchDahl, 1.0, 0.11);
}

TEST_F(DeviceMcs, TabulatedModelAndItsRangeAndTheWidthFactorAppliedOnce) {
  const float s1 = 0.01f;
  // Core only: the projected rms equals the core width in water, scaled by sqrt(X0_water / X0) elsewhere.
  const Moments water = sample(*program_, coreOnlyTable(s1), 5, 2, 100.0f, 1, kWaterX0, 1.0f);
  EXPECT_NEAR(water.rmsX / s1, 1.0, kRmsTol);
  EXPECT_EQ(water.varDx, 0.0);  // the tabulated model samples no lateral shift
  const Moments dense = sample(*program_, coreOnlyTable(s1), 5, 2, 100.0f, 1, 2 * kWaterX0, 1.0f);
  EXPECT_NEAR(dense.rmsX / (s1 / std::sqrt(2.0)), 1.0, kRmsTol);
  // Above the table's 236 MeV the Highland width is used, as on the host.
  const Moments high = sample(*program_, coreOnlyTable(s1), 5, 2, 240.0f, 1, kWaterX0, 1.0f);
  EXPECT_NEAR(high.rmsX / brix_highland(240.0f, kMp, 1, 1.0f, 1.0f, kWaterX0), 1.0, kRmsTol);
  // Width factor 1.5: the Gaussian width grows by 1.5, the table (already rescaled at load) does not.
  const Moments hs = sample(*scaled_, coreOnlyTable(s1), 0, 2, 100.0f, 1, kWaterX0, 1.0f);
  EXPECT_NEAR(hs.rmsX / (1.5 * brix_highland(100.0f, kMp, 1, 1.0f, 1.0f, kWaterX0)), 1.0, kRmsTol);
  const Moments ts = sample(*scaled_, coreOnlyTable(s1), 5, 2, 100.0f, 1, kWaterX0, 1.0f);
  EXPECT_NEAR(ts.rmsX / s1, 1.0, kRmsTol);
  // A neutral particle is not deflected.
  const Moments n = sample(*program_, coreOnlyTable(s1), 0, 3, 100.0f, 0, kWaterX0, 1.0f);
  EXPECT_EQ(n.rmsX, 0.0);
}

TEST_F(DeviceMcs, NothingToScatterAtRestOrOnAStepOfNoLength) {
  struct Case {
    const char* name;
    int mode;
    float T, dz;
  };
  const std::vector<Case> cases = {
      {"at rest, Highland", 0, 0.0f, 0.1f},
      {"at rest, Rossi-Greisen", 6, 0.0f, 0.1f},
      {"no step, Rossi-Greisen", 6, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cl_mem tab = program_->image3d(coreOnlyTable(0.0f), 48, 51, 6);
    cl_mem out = program_->buffer(std::vector<float>(4 * 16, -1.0f));
    cl_kernel k = program_->kernel("test_mcs");
    DeviceProgram::arg(k, 0, tab);
    DeviceProgram::arg(k, 1, cl_int(c.mode));
    DeviceProgram::arg(k, 2, cl_int(2));
    DeviceProgram::arg(k, 3, c.T);
    DeviceProgram::arg(k, 4, kMp);
    DeviceProgram::arg(k, 5, cl_int(1));
    DeviceProgram::arg(k, 6, 1.0f);
    DeviceProgram::arg(k, 7, kWaterX0);
    DeviceProgram::arg(k, 8, c.dz);
    DeviceProgram::arg(k, 9, out);
    program_->run(k, {16});
    // Direction and lateral shift stay exactly as they were: no NaN, no deflection.
    for (float v : program_->read<float>(out, 4 * 16)) EXPECT_EQ(v, 0.0f);
  }
}
