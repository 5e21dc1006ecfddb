// The device program's voxel navigation and physics on PoCL: voxel element codes and voxel steps, the exit
// of a straight path, the Landau quantile against the host's, straggling widths against Bohr's formula, and
// nuclear elastic kinematics against energy and momentum conservation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/random.h"
#include "device_program.h"
#include "physics/landau.h"
#include "physics/proton_elastic_fits.h"
#include "engine.h"
#include "installed_nuclear_tables.h"
#include "records/ray.h"

using brixtest::DeviceProgram;

namespace {

const char* const kPhysicsKernels = R"CL(
// Point records for the navigation tests: x[3], v[3], hs[3], currvxl[3] (as floats), code.
__kernel void test_nextVoxel(__global float* p, __global float* out) {
  const int g = get_global_id(0);
  __global float* q = p + 13 * g;
  phaseSpace ps;
  ps.x = vec3(q[0], q[1], q[2]);
  ps.v = vec3(q[3], q[4], q[5]);
  const vec3dRT hs = vec3(q[6], q[7], q[8]);
  ps.currvxl.x = (ushort)q[9]; ps.currvxl.y = (ushort)q[10]; ps.currvxl.z = (ushort)q[11];
  ps.idx = (char)proximityCheck(ps.x, hs);
  __global float* o = out + 14 * g;
  o[0] = ps.idx;
  moveToNextVoxel_3(&ps, hs);
  o[1] = ps.currvxl.x; o[2] = ps.currvxl.y; o[3] = ps.currvxl.z; o[4] = ps.idx;
  o[5] = ps.x.x; o[6] = ps.x.y; o[7] = ps.x.z;
  i3d nn; nn.x = 10; nn.y = 10; nn.z = 10;
  o[8] = vxlIndexOOB_3(ps.currvxl, nn);
  vec3dRT e;
  phaseSpace start;
  start.x = vec3(q[0], q[1], q[2]);
  start.v = ps.v;
  o[9] = findExitOfStraightPath_BOX(&start, hs, &e);
  o[10] = e.x; o[11] = e.y; o[12] = e.z;
  o[13] = proximityCheck(e, hs);
}

__kernel void test_landau(__global float* u, __global float* out) {
  const int g = get_global_id(0);
  out[g] = landau_quantile(u[g]);
}

__kernel void test_straggling(__read_only image3d_t vav, ulong seed, float T, float m, int q, float ZoverA,
                              float rhodz, float meanLoss, __global float* out) {
  const int g = get_global_id(0);
  StepGPU s;
  s.randState = seed + 7919ul * (ulong)g;
  for (int k = 0; k < 3; ++k) getUnifRndDevL(&s);
  out[g] = straggledEnergyLoss(&s, vav, T, m, q, ZoverA, rhodz, meanLoss);
}

// One elastic interaction per work-item; out: T_B, E_loc, B direction, nlambda, flags.
__kernel void test_elastic(ulong seed, int iray, double T, int targetUID, float mX, float mO,
                           __global float* out, __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  const int g = get_global_id(0);
  StepGPU s = testStep(g == 0 ? seed : seed ^ (0x9E3779B97F4A7C15ul * (ulong)g), iray, T);
  s.nlambda = 0.0f;
  s.jpb = 3;
  s.A.x = vec3(0.1f, 0.2f, 0.3f);
  s.A.currvxl.x = 4; s.A.currvxl.y = 5; s.A.currvxl.z = 6;
  s.B = s.A;
  doDiscreteInteraction_NuclearElastic(&s, targetUID, mX, mO, secondaries, info);
  __global float* o = out + 7 * g;
  o[0] = (float)s.B.T; o[1] = s.E_loc; o[2] = s.B.v.x; o[3] = s.B.v.y; o[4] = s.B.v.z; o[5] = s.nlambda;
  o[6] = s.flags;
}

// Proton nonelastic cross sections: per element of material 0 at T[g], and the macroscopic sum with targets.
__kernel void test_inelastic(__read_only image2d_t mat, __read_only image3d_t nuc, __global float* T,
                             __global float* out, __global int* targets) {
  const int g = get_global_id(0);
  StepGPU s;
  s.randState = 0x2545F4914F6CDD1Dul + (ulong)g * 0x9E3779B97F4A7C15ul;
  out[3 * g] = XsecInel_p_X(nuc, 7708, 16.0f, T[g]);
  out[3 * g + 1] = XsecInel_p_X(nuc, 7706, 12.0f, T[g]);
  int t = 0;
  out[3 * g + 2] = Sigrho_tot_inel_p(&s, mat, nuc, 0, T[g], &t);
  targets[g] = t;
}

// Proton elastic cross sections: H, C, O per nucleus at T[g], water's macroscopic value and its target.
__kernel void test_elastic_xsec(__read_only image2d_t mat, __global float* T, __global float* out,
                                __global int* targets) {
  const int g = get_global_id(0);
  StepGPU s;
  s.randState = 0x2545F4914F6CDD1Dul + (ulong)g * 0x9E3779B97F4A7C15ul;
  const float mO = 15.9994f * 931.494028f;
  out[4 * g] = protonElastic(7701, 0.0f, 1.0f, mO, T[g]);
  out[4 * g + 1] = protonElastic(7706, 0.0f, 6.0f, mO, T[g]);
  out[4 * g + 2] = protonElastic(7708, 0.0f, 8.0f, mO, T[g]);
  int t = 0;
  out[4 * g + 3] = Sigrho_tot_el_p(&s, mat, 0, T[g], mO, &t);
  targets[g] = t;
}

// Proton elastic cross sections of the fitted nuclei C, O and Al per nucleus at T[g].
__kernel void test_fitted_elastic(__global const float* T, __global float* out) {
  const int g = get_global_id(0);
  const float mO = 15.9994f * 931.494028f;
  out[3 * g] = protonElastic(7706, 0.0f, 6.0f, mO, T[g]);
  out[3 * g + 1] = protonElastic(7708, 0.0f, 8.0f, mO, T[g]);
  out[3 * g + 2] = protonElastic(7713, 0.0f, 13.0f, mO, T[g]);
}

// Poisson counts of the given mean, one per work-item.
__kernel void test_poisson(float mean, __global int* out) {
  const int g = get_global_id(0);
  StepGPU s = testStep(0x2545F4914F6CDD1Dul + (ulong)g * 0x9E3779B97F4A7C15ul, PROTON, 100.0);
  out[g] = poissonDev(&s, mean);
}

// One proton nonelastic event on the target (uid, A) at T in material 0; out: E_loc, flags.
__kernel void test_emission(__read_only image3d_t nuc, __global const MatPartProperties* matPart, int uid, float A,
                            double T, ulong seed, __global float* out, __global RayGPU_s* secondaries,
                            __global RayBufferInfo* info) {
  StepGPU s = testStep(seed, PROTON, T);
  nucl_inelastic_pX(&s, uid, A, nuc, matPart, 29, secondaries, info);
  out[0] = s.E_loc;
  out[1] = s.flags;
}

// The kind of discrete interaction of a 150 MeV proton in material 0 (1 elastic, 2 nonelastic) per item,
// and the two macroscopic cross sections.
__kernel void test_discrete(__read_only image2d_t mat, __read_only image3d_t nuc, __global const MatPartProperties* matPart,
                            __global int* kind, __global float* xs, __global RayGPU_s* secondaries,
                            __global RayBufferInfo* info, __constant BrixEnv_s* env) {
  const int g = get_global_id(0);
  const float mO = 15.9994f * 931.494028f;
  StepGPU s = testStep(0xD1B54A32D192ED03ul * (ulong)(g + 1), PROTON, 150.0);
  s.nlambda = 0.0f;
  kind[g] = doDiscreteInteractionEvent_p(&s, env, mat, nuc, mO, matPart, secondaries, info);
  if (g == 0) {
    xs[0] = Sigrho_tot_el_p(&s, mat, 0, 150.0f, mO, 0);
    xs[1] = Sigrho_tot_inel_p(&s, mat, nuc, 0, 150.0f, 0);
  }
}
)CL";

// The state whose next xorshift step gives y: each of the three shifts undone in reverse order.
uint64_t unshiftLeft(uint64_t y, int a) {
  uint64_t x = y;
  for (int i = 0; i < 64 / a + 1; ++i) x = y ^ (x << a);
  return x;
}
uint64_t unshiftRight(uint64_t y, int a) {
  uint64_t x = y;
  for (int i = 0; i < 64 / a + 1; ++i) x = y ^ (x >> a);
  return x;
}
uint64_t stateBefore(uint64_t y) { return unshiftLeft(unshiftRight(unshiftLeft(y, 43), 17), 13); }

class DevicePhysics : public brixtest::DeviceProgramTest<DevicePhysics> {
 public:
  static std::string kernels() { return std::string(brixtest::kTestStepHelpers) + kPhysicsKernels; }
};

using brixtest::BufferInfo;

}  // namespace

TEST(DeviceRandomInverse, StateBeforeUndoesOneStep) {
  for (uint64_t s : {1ull, 0x8000000000000000ull, 0x0123456789ABCDEFull}) {
    uint64_t t = stateBefore(s);
    EXPECT_EQ(brix::xorshift64(t), s);
  }
}

TEST_F(DevicePhysics, VoxelCodesStepsAndExits) {
  struct Case {
    const char* name;
    float p[12];
    int code;         // before the move
    int vox[3];       // after the move
    int codeAfter;
    float xAfter[3];
    int oob;
  };
  // Voxel size 0.2 x 0.3 x 0.4 cm; the grid has 10 voxels per axis.
  const std::vector<Case> cases = {
      {"lower x face, moving -x", {0, 0.1f, 0.2f, -1, 0, 0, 0.2f, 0.3f, 0.4f, 3, 4, 5}, 9, {2, 4, 5}, 18,
       {0.2f, 0.1f, 0.2f}, 0},
      {"lower x face, moving +x", {0, 0.1f, 0.2f, 1, 0, 0, 0.2f, 0.3f, 0.4f, 3, 4, 5}, 9, {3, 4, 5}, 9,
       {0, 0.1f, 0.2f}, 0},
      {"lower corner, all components negative",
       {0, 0, 0, -0.57735f, -0.57735f, -0.57735f, 0.2f, 0.3f, 0.4f, 3, 4, 5}, 13, {2, 3, 4}, 26,
       {0.2f, 0.3f, 0.4f}, 0},
      {"within the tolerance of the lower face", {0.2f * 5e-8f, 0.1f, 0.2f, 0, 0, 1, 0.2f, 0.3f, 0.4f, 3, 4, 5}, 9,
       {3, 4, 5}, 9, {0.2f * 5e-8f, 0.1f, 0.2f}, 0},
      {"index 0 stepping down reads past the grid", {0.1f, 0, 0.2f, 0, -1, 0, 0.2f, 0.3f, 0.4f, 3, 0, 5}, 3,
       {3, 65535, 5}, 6, {0.1f, 0.3f, 0.2f}, 1},
      {"upper z face of the last voxel, moving +z", {0.1f, 0.1f, 0.4f, 0, 0, 1, 0.2f, 0.3f, 0.4f, 3, 4, 9}, 2,
       {3, 4, 10}, 1, {0.1f, 0.1f, 0}, 1},
      {"inside", {0.1f, 0.1f, 0.1f, 0, 0, 1, 0.2f, 0.3f, 0.4f, 3, 4, 5}, 0, {3, 4, 5}, 0, {0.1f, 0.1f, 0.1f}, 0},
  };
  std::vector<float> in;
  for (const Case& c : cases) {
    in.insert(in.end(), c.p, c.p + 12);
    in.push_back(0);
  }
  DeviceProgram& p = *program_;
  cl_mem dIn = p.buffer(in);
  cl_mem dOut = p.buffer(std::vector<float>(14 * cases.size()));
  cl_kernel k = p.kernel("test_nextVoxel");
  DeviceProgram::arg(k, 0, dIn);
  DeviceProgram::arg(k, 1, dOut);
  p.run(k, {cases.size()});
  const auto o = p.read<float>(dOut, 14 * cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const float* r = &o[14 * i];
    EXPECT_EQ(int(r[0]), c.code);
    EXPECT_EQ(int(r[1]), c.vox[0]);
    EXPECT_EQ(int(r[2]), c.vox[1]);
    EXPECT_EQ(int(r[3]), c.vox[2]);
    EXPECT_EQ(int(r[4]), c.codeAfter);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(r[5 + a], c.xAfter[a]) << a;
    EXPECT_EQ(int(r[8]), c.oob);
  }
  // Exits: from the lower x face moving +x the path leaves through the upper x face at the same y, z;
  // moving -x from that face there is no exit ahead (t > 0 only); the corner moving inwards along the
  // diagonal of a 0.2 x 0.3 x 0.4 voxel leaves through the upper x face first (x needs the shortest time).
  EXPECT_EQ(int(o[14 * 1 + 9]), 0);
  EXPECT_FLOAT_EQ(o[14 * 1 + 10], 0.2f);
  EXPECT_FLOAT_EQ(o[14 * 1 + 11], 0.1f);
  EXPECT_FLOAT_EQ(o[14 * 1 + 12], 0.2f);
  EXPECT_EQ(int(o[14 * 1 + 13]), 18);
  EXPECT_EQ(int(o[14 * 0 + 9]), 1);
  EXPECT_EQ(int(o[14 * 6 + 9]), 0);  // inside, moving +z: exit on the upper z face
  EXPECT_FLOAT_EQ(o[14 * 6 + 12], 0.4f);
  EXPECT_EQ(int(o[14 * 6 + 13]), 2);
}

TEST_F(DevicePhysics, LandauQuantileEqualsTheHostsAndTheMedian) {
  // The table's median: the standard Landau distribution's median is 1.3558 (lambda at F = 1/2); u between
  // table points interpolates; both tails use the asymptotic forms (u < 0.007, u > 0.98).
  std::vector<float> u;
  for (int k = 1; k < 1000; ++k) u.push_back(k / 1000.0f);
  for (float x : {0.0005f, 0.003f, 0.0069f, 0.5005f, 0.9815f, 0.9985f, 0.9995f, 0.99999f}) u.push_back(x);
  DeviceProgram& p = *program_;
  cl_mem dU = p.buffer(u);
  cl_mem dOut = p.buffer(std::vector<float>(u.size()));
  cl_kernel k = p.kernel("test_landau");
  DeviceProgram::arg(k, 0, dU);
  DeviceProgram::arg(k, 1, dOut);
  p.run(k, {u.size()});
  const auto o = p.read<float>(dOut, u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    const float host = brix::landau(u[i]);
    // Single-precision interpolation may be contracted differently on the device: a few ulps.
    EXPECT_NEAR(o[i], host, 4e-6f * std::max(1.0f, std::fabs(host))) << "u " << u[i];
  }
  EXPECT_NEAR(o[499], 1.35578f, 2e-5f);  // u = 0.500
  EXPECT_GT(o[u.size() - 1], o[u.size() - 2]);  // the upper tail keeps rising
}

TEST_F(DevicePhysics, StragglingWidthsAndCutsFollowTheirTheories) {
  DeviceProgram& p = *program_;
  // A 2 x 2 x 2 Vavilov table of zeros: the cases below never read it (Gauss and Landau regimes).
  cl_mem vav = p.image3d(std::vector<float>(8, 0.0f), 2, 2, 2);
  const int n = 4000;
  cl_mem dOut = p.buffer(std::vector<float>(n));
  cl_kernel k = p.kernel("test_straggling");
  const float mp = 938.272f, water = 0.5551f;
  auto run = [&](float T, float rhodz, float meanLoss) {
    DeviceProgram::arg(k, 0, vav);
    DeviceProgram::arg(k, 1, cl_ulong(0x5DEECE66Dull));
    DeviceProgram::arg(k, 2, T);
    DeviceProgram::arg(k, 3, mp);
    DeviceProgram::arg(k, 4, cl_int(1));
    DeviceProgram::arg(k, 5, water);
    DeviceProgram::arg(k, 6, rhodz);
    DeviceProgram::arg(k, 7, meanLoss);
    DeviceProgram::arg(k, 8, dOut);
    p.run(k, {size_t(n)});
    return p.read<float>(dOut, n);
  };
  // Thick layer (5 g/cm2 of water at 100 MeV, kappa about 10): Gaussian with Bohr's width,
  // sigma^2 = 0.1569 z^2 (Z/A) rho dz (1 - beta^2 / 2) / (1 - beta^2) MeV^2. N = 4000 draws give the mean
  // to 0.03 MeV and the width to 1.1 % (one standard error); the tolerances are about four of them.
  {
    const float T = 100.0f, rhodz = 5.5f, meanLoss = 40.0f;
    const double g = 1.0 + T / mp, b2 = 1.0 - 1.0 / (g * g);
    const double bohr = std::sqrt(0.1569 * water * rhodz * (1 - b2 / 2) / (1 - b2));
    const auto o = run(T, rhodz, meanLoss);
    double s = 0, s2 = 0;
    for (float x : o) s += x, s2 += double(x) * x;
    const double mean = s / n, sd = std::sqrt(s2 / n - mean * mean);
    EXPECT_NEAR(mean, meanLoss, 4 * bohr / std::sqrt(n));
    EXPECT_NEAR(sd / bohr, 1.0, 0.05);
  }
  // Gaussian regime with the mean loss within 3 sigma of zero: the mean loss unchanged.
  for (float x : run(100.0f, 5.5f, 1.0f)) ASSERT_EQ(x, 1.0f);
  // Landau regime (kappa 0.005 at 100 MeV in 0.0025 g/cm2) with a mean loss so small that the smallest
  // reduced loss lies above -4.6: unchanged.
  for (float x : run(100.0f, 0.0025f, 1e-6f)) ASSERT_EQ(x, 1e-6f);
  // Landau regime with a realistic mean loss (7.3 MeV cm2/g x 0.0025 g/cm2): the losses scatter with the
  // Landau shape about the mean: most below it (long upper tail), the sample mean near it.
  {
    const float meanLoss = 7.29f * 0.0025f;
    const auto o = run(100.0f, 0.0025f, meanLoss);
    int below = 0;
    double s = 0;
    for (float x : o) below += x < meanLoss, s += x;
    EXPECT_GT(below, n / 2);
    EXPECT_NEAR(s / n, meanLoss, 0.1 * meanLoss);
  }
}

TEST_F(DevicePhysics, ElasticKinematicsConserveEnergyAndMomentum) {
  DeviceProgram& p = *program_;
  const size_t n = 2048;
  cl_mem dOut = p.buffer(std::vector<float>(7 * n));
  std::vector<brix::RayGPU_s> none(4);
  std::memset(static_cast<void*>(none.data()), 0, none.size() * sizeof(brix::RayGPU_s));
  cl_kernel k = p.kernel("test_elastic");
  const float mO = 15.9994f * 931.494028f, mC = 12.0107f * 931.494028f;
  auto run = [&](uint64_t seed, int iray, double T, int uid, float mX, size_t items, cl_mem sec, cl_mem info) {
    DeviceProgram::arg(k, 0, cl_ulong(seed));
    DeviceProgram::arg(k, 1, cl_int(iray));
    DeviceProgram::arg(k, 2, T);
    DeviceProgram::arg(k, 3, cl_int(uid));
    DeviceProgram::arg(k, 4, mX);
    DeviceProgram::arg(k, 5, mO);
    DeviceProgram::arg(k, 6, dOut);
    DeviceProgram::arg(k, 7, sec);
    DeviceProgram::arg(k, 8, info);
    p.run(k, {items});
    return p.read<float>(dOut, 7 * items);
  };

  // Proton-proton with the first uniform 0.5 (u = 0.75): the proton keeps 0.75 T at 30 degrees, the recoil
  // proton 0.25 T at 60 degrees on the opposite side, as a second-generation record at A.
  {
    cl_mem sec = p.buffer(none);
    cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
    const auto o = run(stateBefore(0x8000000000000000ull), 2, 100.0, 7701, 938.272f, 1, sec, info);
    EXPECT_FLOAT_EQ(o[0], 75.0f);
    EXPECT_NEAR(std::acos(o[4]) * 180 / M_PI, 30.0, 1e-3);
    EXPECT_EQ(o[1], 0.0f);  // nothing deposited
    ASSERT_EQ(p.read<BufferInfo>(info, 1)[0].n, 1);
    const auto r = p.read<brix::RayGPU_s>(sec, 1)[0];
    EXPECT_EQ(r.iray, 2);
    EXPECT_DOUBLE_EQ(r.T, 25.0);
    EXPECT_NEAR(std::acos(r.v.z) * 180 / M_PI, 60.0, 1e-3);
    EXPECT_NEAR(r.v.x * o[2] + r.v.y * o[3], -std::sin(M_PI / 6) * std::sin(M_PI / 3), 1e-5);  // opposite azimuth
    EXPECT_EQ(r.generation, 2);
    EXPECT_EQ(r.jpb, 3u);
    EXPECT_EQ(r.currvxl.z, 6);
    EXPECT_FLOAT_EQ(r.x.y, 0.2f);
    EXPECT_GT(r.nlambda, 0.0f);
  }

  // Proton on oxygen at 2 MeV: the model's mean recoil energy is negative, nothing but a new free path.
  {
    cl_mem sec = p.buffer(none);
    cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
    const auto o = run(12345, 2, 2.0, 7708, mO, 16, sec, info);
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(o[7 * i], 2.0f);
      EXPECT_EQ(o[7 * i + 1], 0.0f);
      EXPECT_EQ(o[7 * i + 4], 1.0f);
      EXPECT_GT(o[7 * i + 5], 0.0f);
    }
    EXPECT_EQ(p.read<BufferInfo>(info, 1)[0].n, 0);
  }

  // Proton on oxygen and carbon at 150 MeV: the recoil takes TO = T_A - T_B, deposited on the spot; the
  // proton's angle and TO satisfy two-body energy-momentum conservation (recoil momentum q from the proton
  // momenta and angle, TO = sqrt(q^2 + M^2) - M), and on oxygen the mean TO is the model's mean (the cut at
  // Tmax is far out): 0.65 exp(-0.0013 T) - 0.71 exp(-0.0177 T) = 0.4849 MeV, to 5 % (2.2 % is one
  // standard error of 2048 exponential draws).
  for (const auto& [uid, mX] : {std::pair{7708, mO}, std::pair{7706, mC}}) {
    SCOPED_TRACE(uid);
    cl_mem sec = p.buffer(none);
    cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
    const double T = 150.0, mp = 938.3;
    const auto o = run(777, 2, T, uid, mX, n, sec, info);
    double sumTO = 0;
    for (size_t i = 0; i < n; ++i) {
      const double TB = o[7 * i], TO = o[7 * i + 1], ct = o[7 * i + 4];
      ASSERT_NEAR(TB + TO, T, 1e-4);
      ASSERT_GT(TO, 0.0);
      sumTO += TO;
      const double p1 = std::sqrt(T * (T + 2 * mp)), p2 = std::sqrt(TB * (TB + 2 * mp));
      const double q2 = p1 * p1 + p2 * p2 - 2 * p1 * p2 * ct;
      const double TOkin = std::sqrt(q2 + double(mX) * mX) - mX;
      if (uid == 7708) {
        ASSERT_NEAR(TOkin, TO, 2e-3 * TO + 2e-4) << i;
      }
      const double norm = o[7 * i + 2] * o[7 * i + 2] + o[7 * i + 3] * o[7 * i + 3] + ct * ct;
      ASSERT_NEAR(norm, 1.0, 1e-5);
    }
    if (uid == 7708) {
      EXPECT_NEAR(sumTO / n, 0.65 * std::exp(-0.0013 * T) - 0.71 * std::exp(-0.0177 * T), 0.05 * 0.4849);
    }
    EXPECT_EQ(p.read<BufferInfo>(info, 1)[0].n, 0);  // the nucleus is not transported
  }

  // Neutrons end their track; deuterons are not scattered.
  {
    cl_mem sec = p.buffer(none);
    cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
    const auto on = run(5, 3, 50.0, 7708, mO, 1, sec, info);
    EXPECT_EQ(int(on[6]) & (256 | 512), 256 | 512);
    const auto od = run(5, 7, 50.0, 7708, mO, 1, sec, info);
    EXPECT_EQ(od[0], 50.0f);
    EXPECT_EQ(od[4], 1.0f);
    EXPECT_EQ(int(od[6]), 0);
  }
}

TEST_F(DevicePhysics, ProtonNonelasticCrossSectionsOfWater) {
  // The nuclear-table image of the installation's tables (0.25 MeV rows, layers O, C, H, N, Ca, P) and water
  // as one material row: H (w 0.111894) and O (w 0.888106) with their masses.
  const int nc = brix::kNuclearTableColumns, rows = 1001;
  const size_t layer = size_t(rows) * nc;
  const brixtest::InstalledNuclearTable o16Rows = brixtest::installedNuclearTable("O16");
  std::unique_ptr<float[]> o16(brix::resampleNuclearTable(o16Rows.data(), o16Rows.rows, nc));
  const brixtest::InstalledNuclearTable c12Rows = brixtest::installedNuclearTable("C12");
  std::unique_ptr<float[]> c12(brix::resampleNuclearTable(c12Rows.data(), c12Rows.rows, nc));
  std::vector<float> stack(6 * layer, 0.0f);
  std::memcpy(&stack[0], o16.get(), layer * sizeof(float));
  std::memcpy(&stack[layer], c12.get(), layer * sizeof(float));
  const float uH = 1.00794f, uO = 15.9994f;
  std::vector<float> water(22, 0.0f);
  water[3] = 1.0f;
  water[9] = 2;
  const float el[2][6] = {{7701, 1, 1.000115f, uH * 931.494028f, 0.6667f, 0.111894f},
                          {7708, 8, 16.0f, uO * 931.494028f, 0.3333f, 0.888106f}};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 6; ++c) water[10 + 6 * k + c] = el[k][c];
  DeviceProgram& p = *program_;
  cl_mem mat = p.image2d(water, water.size(), 1);
  cl_mem nuc = p.image3d(stack, nc, rows, 6);
  const std::vector<float> T = {5.0f, 20.0f, 100.0f, 100.1f, 150.0f, 250.0f};
  cl_mem dT = p.buffer(T);
  cl_mem out = p.buffer(std::vector<float>(3 * T.size()));
  cl_mem targets = p.buffer(std::vector<int>(T.size()));
  cl_kernel k = p.kernel("test_inelastic");
  DeviceProgram::arg(k, 0, mat);
  DeviceProgram::arg(k, 1, nuc);
  DeviceProgram::arg(k, 2, dT);
  DeviceProgram::arg(k, 3, out);
  DeviceProgram::arg(k, 4, targets);
  p.run(k, {T.size()});
  const auto o = p.read<float>(out, 3 * T.size());
  const auto t = p.read<int>(targets, T.size());
  // At 5 MeV and below: no nonelastic interaction (and no target).
  EXPECT_EQ(o[0], 0.0f);
  EXPECT_EQ(o[2], 0.0f);
  EXPECT_EQ(t[0], -1);
  for (size_t i = 1; i < T.size(); ++i) {
    SCOPED_TRACE(T[i]);
    // The value at T itself: between the resampled rows around T / 0.25 (as the host interpolates).
    const float r = T[i] / 0.25f;
    const int i0 = std::min(int(r), rows - 1);
    const int i1 = std::min(i0 + 1, rows - 1);  // the last row has no upper neighbour (f is 0 there)
    const float f = r - i0;
    const float expected = o16[i0 * nc + 2] + f * (o16[i1 * nc + 2] - o16[i0 * nc + 2]);
    EXPECT_NEAR(o[3 * i], expected, 1e-3f * expected);
    // Water: only oxygen counts (hydrogen has no nonelastic channel for protons).
    EXPECT_NEAR(o[3 * i + 2], 0.888106f * o[3 * i] * 6.02214129e-4f / uO, 1e-3f * o[3 * i + 2]);
    EXPECT_EQ(t[i], 7708);
  }
  // Published p + 16O reaction cross section about 290 mb at 100 MeV and 280 mb at 150 MeV (the table's own
  // sources agree within 3 %), p + 12C 220 mb at 100 MeV; water's macroscopic value at 150 MeV therefore
  // near 0.0094 cm2/g, a nonelastic mean free path of about 1 m.
  EXPECT_NEAR(o[3 * 2], 290.0f, 0.03f * 290.0f);
  EXPECT_NEAR(o[3 * 4], 280.0f, 0.03f * 280.0f);
  EXPECT_NEAR(o[3 * 2 + 1], 220.0f, 0.03f * 220.0f);
  EXPECT_NEAR(o[3 * 4 + 2], 0.0094f, 0.03f * 0.0094f);
}

TEST_F(DevicePhysics, ProtonElasticCrossSections) {
  // Water as one material row (H and O with their masses and mass fractions).
  const float uH = 1.00794f, uO = 15.9994f;
  std::vector<float> water(22, 0.0f);
  water[3] = 1.0f;
  water[9] = 2;
  const float el[2][6] = {{7701, 1, 1.000115f, uH * 931.494028f, 0.6667f, 0.111894f},
                          {7708, 8, 16.0f, uO * 931.494028f, 0.3333f, 0.888106f}};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 6; ++c) water[10 + 6 * k + c] = el[k][c];
  DeviceProgram& p = *program_;
  cl_mem mat = p.image2d(water, water.size(), 1);
  const std::vector<float> T = {49.999f, 50.0f, 100.0f, 200.0f};
  cl_mem dT = p.buffer(T);
  cl_mem out = p.buffer(std::vector<float>(4 * T.size()));
  cl_mem targets = p.buffer(std::vector<int>(T.size()));
  cl_kernel k = p.kernel("test_elastic_xsec");
  DeviceProgram::arg(k, 0, mat);
  DeviceProgram::arg(k, 1, dT);
  DeviceProgram::arg(k, 2, out);
  DeviceProgram::arg(k, 3, targets);
  p.run(k, {T.size()});
  const auto o = p.read<float>(out, 4 * T.size());
  const auto t = p.read<int>(targets, T.size());
  // Proton-proton scattering below the pion threshold is elastic: the measured pp cross section is about
  // 33 mb at 100 MeV and 24 mb at 200 MeV (nucleon-nucleon data compilations); the fit is within 5 %.
  EXPECT_NEAR(o[4 * 2], 33.0f, 0.05f * 33.0f);
  EXPECT_NEAR(o[4 * 3], 24.0f, 0.05f * 24.0f);
  // The carbon and oxygen fits change form at 50 MeV and meet there within 2 %.
  EXPECT_NEAR(o[1] / o[4 + 1], 1.0f, 0.02f);
  EXPECT_NEAR(o[2] / o[4 + 2], 1.0f, 0.02f);
  for (size_t i = 0; i < T.size(); ++i) {
    // Water's macroscopic value is the mass-weighted sum of its two elements.
    const float expected = (0.111894f * o[4 * i] / uH + 0.888106f * o[4 * i + 2] / uO) * 6.02214129e-4f;
    EXPECT_NEAR(o[4 * i + 3], expected, 1e-4f * expected) << T[i];
    EXPECT_TRUE(t[i] == 7701 || t[i] == 7708) << t[i];
  }
}

TEST_F(DevicePhysics, FittedElasticCrossSectionsEqualTheHosts) {
  // The device program carries its own copy of the host's fits (physics/proton_elastic_fits.h), held at their
  // 50-MeV value below 50 MeV as the host holds them. Same single-precision formula; the device compiler may
  // contract a product and a sum, and OpenCL allows 2.5 ulp in a division: a few ulp after the cancellation
  // of the fit's terms (at most a factor of 2 here), hence 4e-6 relative.
  constexpr float kDeviceRounding = 4e-6f;
  constexpr float kHold = 50.0f;  // [MeV] the host's hold (physics/nuclear_elastic_cross_sections.cpp)
  const std::vector<float> T = {1.0f, 5.0f, 20.0f, 49.999f, 50.0f, 70.0f, 100.0f, 150.0f, 230.0f, 300.0f};
  DeviceProgram& p = *program_;
  cl_mem dT = p.buffer(T);
  cl_mem out = p.buffer(std::vector<float>(3 * T.size()));
  cl_kernel k = p.kernel("test_fitted_elastic");
  DeviceProgram::arg(k, 0, dT);
  DeviceProgram::arg(k, 1, out);
  p.run(k, {T.size()});
  const auto o = p.read<float>(out, 3 * T.size());
  for (size_t i = 0; i < T.size(); ++i) {
    const float t = std::max(T[i], kHold);
    const float host[3] = {brix::protonCarbonElasticFit(t), brix::protonOxygenElasticFit(t),
                           brix::protonAluminiumElasticFit(t)};
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(o[3 * i + n], host[n], kDeviceRounding * host[n]) << T[i] << " " << n;
  }
}

TEST_F(DevicePhysics, ProtonNonelasticEventsEmitForwardAndConserveEnergy) {
  // 150 MeV protons on oxygen with the nuclear-table image of the installation's tables; cut-offs of 1 MeV
  // for every particle.
  const int nc = brix::kNuclearTableColumns, rows = 1001;
  const size_t layer = size_t(rows) * nc;
  const brixtest::InstalledNuclearTable o16Rows = brixtest::installedNuclearTable("O16");
  std::unique_ptr<float[]> o16(brix::resampleNuclearTable(o16Rows.data(), o16Rows.rows, nc));
  std::vector<float> stack(6 * layer, 0.0f);
  std::memcpy(&stack[0], o16.get(), layer * sizeof(float));
  std::vector<brix::MatPartProperties_struct> matPart(29, brix::MatPartProperties_struct{});
  for (auto& r : matPart) r.spIdx = 1, r.Tcutoff = 1.0f;
  DeviceProgram& p = *program_;
  cl_mem nuc = p.image3d(stack, nc, rows, 6);
  cl_mem dMat = p.buffer(matPart);
  const double T = 150.0;
  int events = 0, emitted = 0;
  double sumCos = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    std::vector<brix::RayGPU_s> none(4);
    std::memset(static_cast<void*>(none.data()), 0, none.size() * sizeof(brix::RayGPU_s));
    cl_mem sec = p.buffer(none);
    cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
    cl_mem out = p.buffer(std::vector<float>(2));
    cl_kernel k = p.kernel("test_emission");
    DeviceProgram::arg(k, 0, nuc);
    DeviceProgram::arg(k, 1, dMat);
    DeviceProgram::arg(k, 2, cl_int(7708));
    DeviceProgram::arg(k, 3, 16.0f);
    DeviceProgram::arg(k, 4, T);
    DeviceProgram::arg(k, 5, cl_ulong(seed * 0x9E3779B97F4A7C15ull));
    DeviceProgram::arg(k, 6, out);
    DeviceProgram::arg(k, 7, sec);
    DeviceProgram::arg(k, 8, info);
    p.run(k, {1});
    const auto o = p.read<float>(out, 2);
    const BufferInfo bi = p.read<BufferInfo>(info, 1)[0];
    ASSERT_EQ(int(o[1]) & (256 | 512), 256 | 512);  // the projectile always ends
    if (bi.n > 4) continue;                           // more than the test buffer holds: not checked
    ++events;
    double total = o[0];
    for (const auto& r : p.read<brix::RayGPU_s>(sec, size_t(bi.n))) {
      EXPECT_TRUE(r.iray == 2 || r.iray == 7) << int(r.iray);
      EXPECT_GT(r.T, 1.0);  // below the cut-off it would have been deposited
      total += r.T;
      sumCos += r.v.z;
      ++emitted;
    }
    // Emitted and deposited energy never exceed the projectile's (the binding and the rest are not given).
    EXPECT_LE(total, T + 1e-3);
  }
  EXPECT_GT(events, 150);
  EXPECT_GT(emitted, events / 2);  // about 1.5 protons per event at 150 MeV on oxygen
  // Secondary nucleons of nonelastic events go mainly forward.
  EXPECT_GT(sumCos / emitted, 0.5);
}

TEST_F(DevicePhysics, PoissonCountsOfTheEmissionModel) {
  // The emission model draws its proton and deuteron numbers with these means (the tables' multiplicities,
  // 0 at and below their first energy). A mean that is not positive gives no particle, as on the host; the
  // product of uniforms alone would return -1 there, one particle less in the event and every proton
  // counted as a deuteron. Positive means: the sample mean and variance of 4096 draws within 4 standard
  // errors (the sample variance of a Poisson law has the standard error sqrt((mean + 2 mean^2) / n)).
  DeviceProgram& p = *program_;
  const size_t n = 4096;
  for (const float mean : {0.0f, -0.5f, 0.05f, 1.5f}) {
    SCOPED_TRACE(mean);
    cl_mem out = p.buffer(std::vector<int>(n, 99));
    cl_kernel k = p.kernel("test_poisson");
    DeviceProgram::arg(k, 0, mean);
    DeviceProgram::arg(k, 1, out);
    p.run(k, {n});
    const auto v = p.read<int>(out, n);
    double sum = 0, sum2 = 0;
    for (int c : v) {
      ASSERT_GE(c, 0);
      sum += c;
      sum2 += double(c) * c;
    }
    const double m = sum / n, var = sum2 / n - m * m;
    if (mean <= 0.0f) {
      EXPECT_EQ(sum, 0.0);
      continue;
    }
    EXPECT_NEAR(m, mean, 4 * std::sqrt(mean / n));
    EXPECT_NEAR(var, mean, 4 * std::sqrt((mean + 2 * mean * mean) / n));
  }
}

TEST_F(DevicePhysics, DiscreteInteractionsFollowTheirCrossSectionShares) {
  // Both nuclear switches on; 150 MeV protons in water: the share of elastic events is the elastic part of
  // the macroscopic cross section (4096 events: one standard error of the share is below 0.8 %).
  std::string opt = brixtest::deviceTestOptions();
  opt.replace(opt.find("TRACK_NUC_EL=0"), 14, "TRACK_NUC_EL=1");
  opt.replace(opt.find("TRACK_NUC_INEL=0"), 16, "TRACK_NUC_INEL=1");
  DeviceProgram p(kernels(), opt);
  ASSERT_TRUE(p.built()) << p.buildLog();
  const int nc = brix::kNuclearTableColumns, rows = 1001;
  const size_t layer = size_t(rows) * nc;
  const brixtest::InstalledNuclearTable o16Rows = brixtest::installedNuclearTable("O16");
  std::unique_ptr<float[]> o16(brix::resampleNuclearTable(o16Rows.data(), o16Rows.rows, nc));
  std::vector<float> stack(6 * layer, 0.0f);
  std::memcpy(&stack[0], o16.get(), layer * sizeof(float));
  const float uH = 1.00794f, uO = 15.9994f;
  std::vector<float> water(22, 0.0f);
  water[3] = 1.0f;
  water[9] = 2;
  const float el[2][6] = {{7701, 1, 1.000115f, uH * 931.494028f, 0.6667f, 0.111894f},
                          {7708, 8, 16.0f, uO * 931.494028f, 0.3333f, 0.888106f}};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 6; ++c) water[10 + 6 * k + c] = el[k][c];
  std::vector<brix::MatPartProperties_struct> matPart(29, brix::MatPartProperties_struct{});
  for (auto& r : matPart) r.spIdx = 1, r.Tcutoff = 1.0f;
  const size_t n = 4096;
  std::vector<brix::RayGPU_s> none(4);
  std::memset(static_cast<void*>(none.data()), 0, none.size() * sizeof(brix::RayGPU_s));
  cl_mem mat = p.image2d(water, water.size(), 1);
  cl_mem nuc = p.image3d(stack, nc, rows, 6);
  cl_mem dMat = p.buffer(matPart);
  cl_mem kind = p.buffer(std::vector<int>(n));
  cl_mem xs = p.buffer(std::vector<float>(2));
  cl_mem sec = p.buffer(none);
  cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
  cl_kernel k = p.kernel("test_discrete");
  DeviceProgram::arg(k, 0, mat);
  DeviceProgram::arg(k, 1, nuc);
  DeviceProgram::arg(k, 2, dMat);
  DeviceProgram::arg(k, 3, kind);
  DeviceProgram::arg(k, 4, xs);
  DeviceProgram::arg(k, 5, sec);
  DeviceProgram::arg(k, 6, info);
  brix::BrixEnv_s env{};  // no event library: nonelastic events from the emission model
  env.Npart = 29;
  DeviceProgram::arg(k, 7, p.buffer(std::vector<brix::BrixEnv_s>{env}));
  p.run(k, {n});
  const auto kinds = p.read<int>(kind, n);
  const auto x = p.read<float>(xs, 2);
  ASSERT_GT(x[0], 0.0f);
  ASSERT_GT(x[1], 0.0f);
  int elastic = 0;
  for (int v : kinds) {
    ASSERT_TRUE(v == 1 || v == 2) << v;
    elastic += v == 1;
  }
  const double share = x[0] / (x[0] + x[1]);
  EXPECT_NEAR(double(elastic) / n, share, 4 * std::sqrt(share * (1 - share) / n));
}
