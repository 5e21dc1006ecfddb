// The device step's table lookups and continuous energy loss on PoCL: the Runge-Kutta loss over a mass
// thickness against the closed form of a 1/T stopping power, the step limit, and the residual tables below
// the tracking cut-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"
#include "engine.h"

using brixtest::DeviceProgram;

namespace {

const char* const kStepKernels = R"CL(
__kernel void test_continuous(__read_only image3d_t sp, __global const MatPartProperties* prop, __global float* T,
                              __global float* ds, __global float* out) {
  const int g = get_global_id(0);
  out[3 * g] = stoppow_lookup(sp, T[g], 0, PROTON, prop);
  out[3 * g + 1] = meanEnergyLoss(sp, T[g], ds[g], 0, PROTON, prop);
  out[3 * g + 2] = stepLimitDEdx(sp, T[g], 1.0f, 0, PROTON, prop);
}

__kernel void test_residual(__read_only image2d_t table, __global float* f, __global float* out) {
  const int g = get_global_id(0);
  out[g] = ResidualProtonRange_lookup(table, f[g], 1);
}
)CL";

class DeviceStep : public brixtest::DeviceProgramTest<DeviceStep> {
 public:
  static std::string kernels() { return kStepKernels; }
};

}  // namespace

TEST_F(DeviceStep, RungeKuttaLossMatchesTheClosedFormOfAOneOverTStoppingPower) {
  // S(T) = a / T (the non-relativistic Bethe trend without the logarithm), a = 730 MeV2 cm2/g (7.3 MeV cm2/g
  // at 100 MeV, water's proton value): dT/ds = -a / T gives T(ds)^2 = T0^2 - 2 a ds exactly. The table has
  // 1000 logarithmic points from 0.1 to 400 MeV (linear interpolation of 1/T between them is good to 1e-5).
  const float a = 730.0f, Tmin = 0.1f, Tmax = 400.0f;
  const int n = 1000;
  const float fl = float((n - 1) / std::log(double(Tmax) / Tmin));
  std::vector<float> sp(size_t(n) * 3, 0.0f);  // particles 0, 1, 2 (proton), one material
  for (int i = 0; i < n; ++i) sp[2 * n + i] = a / (Tmin * std::exp(i / fl));
  brix::MatPartProperties_struct prop{};
  prop.spIdx = 0;
  prop.spTmin = Tmin;
  prop.spTmax = Tmax;
  prop.spLog2Idx = fl;
  DeviceProgram& p = *program_;
  cl_mem image = p.image3d(sp, n, 1, 3);
  cl_mem dProp = p.buffer(std::vector<brix::MatPartProperties_struct>{prop});
  struct Case {
    float T, ds;
  };
  // A small step, a step losing 8 % and one losing half of the energy (where the integration order matters),
  // and a step at 20 MeV.
  const std::vector<Case> cases = {{100.0f, 0.1f}, {100.0f, 1.0f}, {100.0f, 5.0f}, {20.0f, 0.2f}};
  std::vector<float> T, ds;
  for (const Case& c : cases) T.push_back(c.T), ds.push_back(c.ds);
  cl_mem dT = p.buffer(T), dS = p.buffer(ds);
  cl_mem out = p.buffer(std::vector<float>(3 * cases.size()));
  cl_kernel k = p.kernel("test_continuous");
  DeviceProgram::arg(k, 0, image);
  DeviceProgram::arg(k, 1, dProp);
  DeviceProgram::arg(k, 2, dT);
  DeviceProgram::arg(k, 3, dS);
  DeviceProgram::arg(k, 4, out);
  p.run(k, {cases.size()});
  const auto o = p.read<float>(out, 3 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.T);
    SCOPED_TRACE(c.ds);
    EXPECT_NEAR(o[3 * i], a / c.T, 2e-4f * a / c.T);
    const double exact = c.T - std::sqrt(double(c.T) * c.T - 2.0 * a * c.ds);
    EXPECT_NEAR(o[3 * i + 1], exact, 2e-3 * exact);
    // Step limit: the path over which the energy may drop by STOPPOWDTMAX (0.1 in the test build).
    EXPECT_NEAR(o[3 * i + 2], 0.1f * c.T / (a / c.T), 2e-4f * o[3 * i + 2]);
  }
}

TEST_F(DeviceStep, StoppingPowerBelowTheTableAndWithoutATable) {
  const int n = 16;
  std::vector<float> sp(size_t(n) * 3, 0.0f);
  for (int i = 0; i < n; ++i) sp[2 * n + i] = 100.0f - i;
  brix::MatPartProperties_struct prop{};
  prop.spIdx = 0;
  prop.spTmin = 1.0f;
  prop.spLog2Idx = 2.0f;
  DeviceProgram& p = *program_;
  cl_mem image = p.image3d(sp, n, 1, 3);
  const std::vector<float> T = {0.25f, 1.0f, std::exp(1.0f)};  // below the table, first point, third point
  cl_mem dT = p.buffer(T), dS = p.buffer(std::vector<float>(3, 0.0f));
  cl_mem out = p.buffer(std::vector<float>(9));
  cl_kernel k = p.kernel("test_continuous");
  for (int row : {0, -1}) {
    prop.spIdx = row;
    cl_mem dProp = p.buffer(std::vector<brix::MatPartProperties_struct>{prop});
    DeviceProgram::arg(k, 0, image);
    DeviceProgram::arg(k, 1, dProp);
    DeviceProgram::arg(k, 2, dT);
    DeviceProgram::arg(k, 3, dS);
    DeviceProgram::arg(k, 4, out);
    p.run(k, {3});
    const auto o = p.read<float>(out, 9);
    if (row == 0) {
      EXPECT_FLOAT_EQ(o[0], 100.0f);  // clamped to the first value
      EXPECT_FLOAT_EQ(o[3], 100.0f);
      EXPECT_NEAR(o[6], 98.0f, 1e-4f);  // ln(e) x 2 = point 2
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(o[3 * i], 0.0f);  // no table: no stopping power
      EXPECT_EQ(o[2], 1e32f);                                 // and no step limit from it
    }
  }
}

TEST_F(DeviceStep, ResidualTablesSpanAThousandthToTheCutOff) {
  // Row 1 of a two-material table holds 1, 2, ..., 100 on the 100 logarithmic points.
  std::vector<float> table(200, 0.0f);
  for (int i = 0; i < 100; ++i) table[100 + i] = float(i + 1);
  const std::vector<float> f = {0.001f, 1.0f, std::sqrt(0.001f), 0.0005f, 0.0f, 2.0f};
  const std::vector<float> expected = {1.0f, 100.0f, 50.5f, 0.5f, 0.0f, 100.0f};
  DeviceProgram& p = *program_;
  cl_mem image = p.image2d(table, 100, 2);
  cl_mem dF = p.buffer(f);
  cl_mem out = p.buffer(std::vector<float>(f.size()));
  cl_kernel k = p.kernel("test_residual");
  DeviceProgram::arg(k, 0, image);
  DeviceProgram::arg(k, 1, dF);
  DeviceProgram::arg(k, 2, out);
  p.run(k, {f.size()});
  const auto o = p.read<float>(out, f.size());
  for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(o[i], expected[i], 2e-4f * std::max(1.0f, expected[i])) << f[i];
}

namespace {

// A residual table is a line in the fraction f between its two grid points, as the host's tables are (the
// interval is found in ln f, the value is not interpolated in ln f): a track below the cut-off goes from the
// range table to the energy table and back at every step, and a line in ln f took a 20 MeV proton in 1 um
// water layers 2 um further than the host. Row 1 alternates 0 and 100 on the 100 logarithmic points, so
// the two rules differ by up to 0.9 (a line in ln f gives 50 at every geometric midpoint, a line in f 49.1
// or 50.9, by the direction of the step).
TEST_F(DeviceStep, ResidualTablesAreALineInTheFractionBetweenGridPoints) {
  std::vector<float> table(200, 0.0f);
  for (int i = 0; i < 100; ++i) table[100 + i] = i % 2 ? 100.0f : 0.0f;
  auto grid = [](int i) { return std::exp(std::log(0.001) + i * std::log(1000.0) / 99); };
  std::vector<float> f;
  std::vector<double> expected;
  for (int i : {0, 1, 49, 50, 97, 98})
    for (double a : {0.25, 0.5, 0.9}) {
      const double x = grid(i) * std::pow(grid(i + 1) / grid(i), a);
      f.push_back(float(x));
      const double v0 = i % 2 ? 100 : 0, v1 = 100 - v0;
      expected.push_back(v0 + (v1 - v0) * (double(float(x)) - grid(i)) / (grid(i + 1) - grid(i)));
    }
  DeviceProgram& p = *program_;
  cl_mem image = p.image2d(table, 100, 2);
  cl_mem dF = p.buffer(f);
  cl_mem out = p.buffer(std::vector<float>(f.size()));
  cl_kernel k = p.kernel("test_residual");
  DeviceProgram::arg(k, 0, image);
  DeviceProgram::arg(k, 1, dF);
  DeviceProgram::arg(k, 2, out);
  p.run(k, {f.size()});
  const auto o = p.read<float>(out, f.size());
  // 0.01: single-precision grid points and fraction (a few 1e-7 of an interval of 7 %) times the step of 100.
  for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(o[i], expected[i], 0.01) << "f = " << f[i];
}

}  // namespace
