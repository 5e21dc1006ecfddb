// The device program's random numbers, atomic helpers, particle-buffer append and service kernels, run on
// PoCL: the device stream equals the host's draw for draw, a full buffer counts what it drops, the scorer
// reset keeps to its strides, the compaction lists every non-zero element once and in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/random.h"
#include "device_program.h"
#include "records/ray.h"

using brixtest::DeviceProgram;

namespace {

// Test kernels appended to the program: they call the program's own helpers.
const char* const kServiceTestKernels = R"CL(
__kernel void test_random(__global ulong* seeds, __global ulong* L, __global float* F, __global int* I,
                          __global float* G, __global ulong* S, __global ulong* finalState, int n) {
  const int g = get_global_id(0);
  StepGPU step;
  step.randState = seeds[g];
  for (int k = 0; k < n; ++k) L[g * n + k] = getUnifRndDevL(&step);
  for (int k = 0; k < n; ++k) F[g * n + k] = getUnifRndDevF(&step);
  for (int k = 0; k < n; ++k) I[g * n + k] = getUnifRndDevI(&step);
  for (int k = 0; k < n; ++k) {
    float a, b;
    getTwoGaussRndDevF(&step, &a, &b);
    G[g * 3 * n + 3 * k] = a;
    G[g * 3 * n + 3 * k + 1] = b;
    G[g * 3 * n + 3 * k + 2] = getOneGaussRndDevF(&step);
  }
  S[g] = getOneSeed(&step);
  finalState[g] = step.randState;
}

__kernel void test_putRay(__global RayGPU_s* buffer, __global RayBufferInfo* info) {
  RayGPU_s r;
  for (int b = 0; b < 17; ++b) ((ulong*)&r)[b] = 0;
  r.jpb = get_global_id(0);
  r.T = 10.0 + get_global_id(0);
  putRay(&r, buffer, info);
}

__kernel void test_atomicAdd(__global double* sum, double d) { AtomicAddDouble(sum, d); }

__kernel void test_triad(__global float* w, __global float* out) {
  const int g = get_global_id(0);
  vec3dRT e1, e2;
  triad(vec3(w[3 * g], w[3 * g + 1], w[3 * g + 2]), &e1, &e2);
  out[6 * g] = e1.x; out[6 * g + 1] = e1.y; out[6 * g + 2] = e1.z;
  out[6 * g + 3] = e2.x; out[6 * g + 4] = e2.y; out[6 * g + 5] = e2.z;
}
)CL";

class DeviceKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(kServiceTestKernels);
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(program_->built()) << program_->buildLog(); }
  static DeviceProgram* program_;
};
DeviceProgram* DeviceKernels::program_ = nullptr;

using brixtest::BufferInfo;

}  // namespace

TEST_F(DeviceKernels, RandomStreamEqualsTheHostsDrawForDraw) {
  // Seeds with high and low bits set, and one whose first draws come close to the top of the range.
  const std::vector<uint64_t> seeds = {1u, 1234567u, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFEull,
                                       0x0123456789ABCDEFull, 88172645463325252ull};
  const int n = 64;
  const size_t m = seeds.size();
  DeviceProgram& p = *program_;
  cl_mem dSeeds = p.buffer(seeds);
  cl_mem dL = p.buffer(std::vector<uint64_t>(m * n)), dF = p.buffer(std::vector<float>(m * n));
  cl_mem dI = p.buffer(std::vector<int32_t>(m * n)), dG = p.buffer(std::vector<float>(m * 3 * n));
  cl_mem dS = p.buffer(std::vector<uint64_t>(m)), dFinal = p.buffer(std::vector<uint64_t>(m));
  cl_kernel k = p.kernel("test_random");
  cl_mem args[] = {dSeeds, dL, dF, dI, dG, dS, dFinal};
  for (cl_uint a = 0; a < 7; ++a) DeviceProgram::arg(k, a, args[a]);
  DeviceProgram::arg(k, 7, n);
  p.run(k, {m});
  const auto L = p.read<uint64_t>(dL, m * n);
  const auto F = p.read<float>(dF, m * n);
  const auto I = p.read<int32_t>(dI, m * n);
  const auto G = p.read<float>(dG, m * 3 * n);
  const auto S = p.read<uint64_t>(dS, m);
  const auto Final = p.read<uint64_t>(dFinal, m);
  for (size_t s = 0; s < m; ++s) {
    SCOPED_TRACE(seeds[s]);
    uint64_t st = seeds[s];
    for (int k2 = 0; k2 < n; ++k2) ASSERT_EQ(L[s * n + k2], brix::mylrand(&st)) << k2;
    // Uniform floats bit for bit: the same rounding of the state and the same scale.
    for (int k2 = 0; k2 < n; ++k2) ASSERT_EQ(F[s * n + k2], brix::myfrand(&st)) << k2;
    for (int k2 = 0; k2 < n; ++k2) ASSERT_EQ(I[s * n + k2], brix::myirand(&st)) << k2;
    for (int k2 = 0; k2 < n; ++k2) {
      float a, b, a2, b2;
      brix::polarGaussPairF(&st, a, b);
      brix::polarGaussPairF(&st, a2, b2);
      // The same accepted pair; the deviates may differ in the last bits of the device's logarithm
      // (OpenCL allows 3 ulp for log), hence a relative tolerance of a few float ulps.
      EXPECT_NEAR(G[s * 3 * n + 3 * k2], a, 4e-6f * std::max(1.f, std::fabs(a)));
      EXPECT_NEAR(G[s * 3 * n + 3 * k2 + 1], b, 4e-6f * std::max(1.f, std::fabs(b)));
      EXPECT_NEAR(G[s * 3 * n + 3 * k2 + 2], b2, 4e-6f * std::max(1.f, std::fabs(b2)));  // one deviate: the second
    }
    // A secondary's seed is the complement of the next state, and the stream ends in the same state.
    uint64_t next = brix::mylrand(&st);
    EXPECT_EQ(S[s], ~next);
    EXPECT_EQ(Final[s], st);
    EXPECT_NE(S[s], Final[s]);
  }
}

TEST_F(DeviceKernels, FullBufferCountsTheRecordsItCannotHold) {
  // Capacity 4 (NMAXRAYBUFFER of the test build), six secondaries appended.
  DeviceProgram& p = *program_;
  std::vector<brix::RayGPU_s> none(4);
  std::memset(static_cast<void*>(none.data()), 0, none.size() * sizeof(brix::RayGPU_s));
  cl_mem buf = p.buffer(none);
  cl_mem info = p.buffer(std::vector<BufferInfo>{{0, 0}});
  cl_kernel k = p.kernel("test_putRay");
  DeviceProgram::arg(k, 0, buf);
  DeviceProgram::arg(k, 1, info);
  p.run(k, {6});
  const auto i = p.read<BufferInfo>(info, 1)[0];
  EXPECT_EQ(i.n, 6);
  EXPECT_EQ(i.nskipped, 2);
  const auto r = p.read<brix::RayGPU_s>(buf, 4);
  std::vector<bool> seen(6, false);
  for (const auto& ray : r) {
    ASSERT_LT(ray.jpb, 6u);
    EXPECT_FALSE(seen[ray.jpb]) << "record " << ray.jpb << " stored twice";
    seen[ray.jpb] = true;
    EXPECT_EQ(ray.T, 10.0 + ray.jpb);  // whole records
  }

  // The hand-over to the next launch: primary n = secondary n, secondary n = 0, skipped counts kept.
  cl_mem primaryInfo = p.buffer(std::vector<BufferInfo>{{9, 1}});
  cl_kernel u = p.kernel("updateBuffInfo");
  DeviceProgram::arg(u, 0, primaryInfo);
  DeviceProgram::arg(u, 1, info);
  p.run(u, {1});
  const auto pi = p.read<BufferInfo>(primaryInfo, 1)[0];
  const auto si = p.read<BufferInfo>(info, 1)[0];
  EXPECT_EQ(pi.n, 6);
  EXPECT_EQ(pi.nskipped, 1);
  EXPECT_EQ(si.n, 0);
  EXPECT_EQ(si.nskipped, 2);
}

TEST_F(DeviceKernels, AtomicDoubleAdditionLosesNothing) {
  DeviceProgram& p = *program_;
  cl_mem sum = p.buffer(std::vector<double>{0.5});
  cl_kernel k = p.kernel("test_atomicAdd");
  DeviceProgram::arg(k, 0, sum);
  DeviceProgram::arg(k, 1, 0.25);
  p.run(k, {4096}, {64});
  EXPECT_EQ(p.read<double>(sum, 1)[0], 0.5 + 4096 * 0.25);
}

TEST_F(DeviceKernels, TriadIsOrthonormalAndFollowsItsAxisRule) {
  DeviceProgram& p = *program_;
  const float s = 1.0f / std::sqrt(3.0f);
  const std::vector<float> w = {0, 0, 1, 0, 1, 0, 0, -1, 0, s, s, s, 0.6f, 0, -0.8f, 0, 0, 0};
  cl_mem dw = p.buffer(w);
  cl_mem out = p.buffer(std::vector<float>(w.size() * 2));
  cl_kernel k = p.kernel("test_triad");
  DeviceProgram::arg(k, 0, dw);
  DeviceProgram::arg(k, 1, out);
  p.run(k, {w.size() / 3});
  const auto e = p.read<float>(out, w.size() * 2);
  // Along z: e1 = x, e2 = y. Along y: e1 = (0, 0, -1), e2 = (-1, 0, 0). Zero vector: both zero.
  const std::vector<float> z = {1, 0, 0, 0, 1, 0};
  const std::vector<float> y = {0, 0, -1, -1, 0, 0};
  for (int c = 0; c < 6; ++c) {
    EXPECT_FLOAT_EQ(e[c], z[c]) << c;
    EXPECT_FLOAT_EQ(e[6 + c], y[c]) << c;
    EXPECT_EQ(e[30 + c], 0.f) << c;
  }
  for (int g = 0; g < 5; ++g) {
    auto dot = [&](int a, int b) {
      return a < 0 ? w[3 * g] * e[6 * g + b] + w[3 * g + 1] * e[6 * g + b + 1] + w[3 * g + 2] * e[6 * g + b + 2]
                   : e[6 * g + a] * e[6 * g + b] + e[6 * g + a + 1] * e[6 * g + b + 1] +
                         e[6 * g + a + 2] * e[6 * g + b + 2];
    };
    EXPECT_NEAR(dot(0, 0), 1.f, 1e-6f) << g;
    EXPECT_NEAR(dot(3, 3), 1.f, 1e-6f) << g;
    EXPECT_NEAR(dot(0, 3), 0.f, 1e-6f) << g;
    EXPECT_NEAR(dot(-1, 0), 0.f, 1e-6f) << g;
    EXPECT_NEAR(dot(-1, 3), 0.f, 1e-6f) << g;
  }
}

TEST_F(DeviceKernels, ScorerResetKeepsToItsStrides) {
  // Stride 4, 2 components, 5 elements after an offset of 3 values: locations 0, 1, 4, 5, ... 16, 17 of the
  // scorer are cleared, 2, 3, 6, 7, ... and everything outside the scorer stay. A work-group of 8 items
  // covers the 18 locations in three rounds.
  DeviceProgram& p = *program_;
  const size_t offset = 3, total = offset + 5 * 4 + 4;
  std::vector<double> v(total);
  for (size_t i = 0; i < total; ++i) v[i] = 1.0 + double(i);
  cl_mem buf = p.buffer(v);
  cl_kernel k = p.kernel("resetScorer");
  DeviceProgram::arg(k, 0, cl_ulong(5));
  DeviceProgram::arg(k, 1, cl_int(2));
  DeviceProgram::arg(k, 2, buf);
  DeviceProgram::arg(k, 3, cl_ulong(offset));
  DeviceProgram::arg(k, 4, cl_int(4));
  p.run(k, {8}, {8});
  const auto r = p.read<double>(buf, total);
  for (size_t i = 0; i < total; ++i) {
    const bool inside = i >= offset && i - offset <= 4 * 4 + 1;
    const bool cleared = inside && (i - offset) % 4 < 2;
    EXPECT_EQ(r[i], cleared ? 0.0 : v[i]) << "location " << i;
  }
}

namespace {

struct CompactionCase {
  const char* name;
  uint64_t nvxl;
  int ncomp;
  int stride;
  std::vector<std::pair<uint64_t, std::vector<double>>> nonZero;  // element -> its components
};

}  // namespace

TEST_F(DeviceKernels, CompactionListsEachNonZeroElementOnceInOrder) {
  const std::vector<CompactionCase> cases = {
      {"one component, elements 3, 700, 701", 1000, 1, 1, {{3, {1.5}}, {700, {-2.0}}, {701, {7.0}}}},
      {"two components, element 5 holds (0, 2.5)", 40, 2, 3, {{5, {0.0, 2.5}}, {39, {1.0, 0.0}}}},
      {"three components over several passes", 900, 3, 3, {{0, {1, 2, 3}}, {170, {0, 0, 4}}, {171, {5, 0, 0}},
                                                             {899, {0, 6, 0}}}},
      {"empty scorer", 600, 1, 1, {}},
  };
  DeviceProgram& p = *program_;
  const size_t c = 512;
  for (const CompactionCase& t : cases) {
    SCOPED_TRACE(t.name);
    const size_t offset = 2;
    std::vector<double> scorer(offset + t.nvxl * t.stride, 0.0);
    // Values beyond ncomp in each stride are not the scorer's and must survive.
    for (uint64_t e = 0; e < t.nvxl; ++e)
      for (int s = t.ncomp; s < t.stride; ++s) scorer[offset + e * t.stride + s] = 9.0;
    for (const auto& [e, comps] : t.nonZero)
      for (int j = 0; j < t.ncomp; ++j) scorer[offset + e * t.stride + j] = comps[j];
    cl_mem dScorer = p.buffer(scorer);
    cl_mem out = p.buffer(std::vector<double>((t.ncomp + 1) * t.nvxl + 1, -1.0));
    cl_mem ni = p.buffer(std::vector<uint64_t>{99});
    cl_kernel k = p.kernel("inflateScorerBuffer");
    DeviceProgram::localArg(k, 0, c * sizeof(cl_int));
    DeviceProgram::arg(k, 1, cl_ulong(t.nvxl));
    DeviceProgram::arg(k, 2, cl_int(t.ncomp));
    DeviceProgram::arg(k, 3, dScorer);
    DeviceProgram::arg(k, 4, cl_ulong(offset));
    DeviceProgram::arg(k, 5, cl_int(t.stride));
    DeviceProgram::arg(k, 6, out);
    DeviceProgram::arg(k, 7, ni);
    p.run(k, {c}, {c});
    ASSERT_EQ(p.read<uint64_t>(ni, 1)[0], t.nonZero.size());
    const auto list = p.read<double>(out, (t.ncomp + 1) * t.nonZero.size());
    for (size_t n = 0; n < t.nonZero.size(); ++n) {
      uint64_t e = 0;
      std::memcpy(&e, &list[n * (t.ncomp + 1)], sizeof e);
      EXPECT_EQ(e, t.nonZero[n].first) << "entry " << n;
      for (int j = 0; j < t.ncomp; ++j) EXPECT_EQ(list[n * (t.ncomp + 1) + 1 + j], t.nonZero[n].second[j]);
    }
    const auto after = p.read<double>(dScorer, scorer.size());
    for (uint64_t e = 0; e < t.nvxl; ++e)
      for (int s = 0; s < t.stride; ++s)
        ASSERT_EQ(after[offset + e * t.stride + s], s < t.ncomp ? 0.0 : 9.0) << e << " " << s;
  }

  // More components than work-items: nothing is compacted and the scorer is untouched.
  std::vector<double> wide(600, 1.0);
  cl_mem dWide = p.buffer(wide);
  cl_mem ni = p.buffer(std::vector<uint64_t>{99});
  cl_mem out = p.buffer(std::vector<double>(8, 0.0));
  cl_kernel k = p.kernel("inflateScorerBuffer");
  DeviceProgram::localArg(k, 0, 8 * sizeof(cl_int));
  DeviceProgram::arg(k, 1, cl_ulong(1));
  DeviceProgram::arg(k, 2, cl_int(600));
  DeviceProgram::arg(k, 3, dWide);
  DeviceProgram::arg(k, 4, cl_ulong(0));
  DeviceProgram::arg(k, 5, cl_int(600));
  DeviceProgram::arg(k, 6, out);
  DeviceProgram::arg(k, 7, ni);
  p.run(k, {8}, {8});
  EXPECT_EQ(p.read<uint64_t>(ni, 1)[0], 0u);
  EXPECT_EQ(p.read<double>(dWide, 600), wide);
}

TEST_F(DeviceKernels, SliceSumsAlongEachAxis) {
  // A 5 x 3 x 4 grid of stride 2 (component 1 holds decoys), value of (i, j, k) = 1 + i + 10 j + 100 k.
  const unsigned ni = 5, nj = 3, nk = 4;
  const int stride = 2;
  std::vector<double> v(size_t(ni) * nj * nk * stride);
  for (unsigned k = 0; k < nk; ++k)
    for (unsigned j = 0; j < nj; ++j)
      for (unsigned i = 0; i < ni; ++i) {
        const size_t e = i + j * ni + k * ni * nj;
        v[e * stride] = 1.0 + i + 10.0 * j + 100.0 * k;
        v[e * stride + 1] = 1e9;
      }
  struct Axis {
    unsigned dir, n;
    std::vector<size_t> global, local;
  };
  const std::vector<Axis> axes = {{0, ni, {ni, nj}, {}}, {1, nj, {8, nj}, {8, 1}}, {2, nk, {4, nk}, {4, 1}}};
  DeviceProgram& p = *program_;
  for (const Axis& a : axes) {
    SCOPED_TRACE(a.dir);
    std::vector<double> expected(a.n, 0.0);
    for (unsigned k = 0; k < nk; ++k)
      for (unsigned j = 0; j < nj; ++j)
        for (unsigned i = 0; i < ni; ++i)
          expected[a.dir == 0 ? i : a.dir == 1 ? j : k] += 1.0 + i + 10.0 * j + 100.0 * k;
    cl_mem buf = p.buffer(v);
    cl_mem result = p.buffer(std::vector<double>(a.n, 0.0));
    cl_kernel kern = p.kernel("sum_reduce_axis");
    DeviceProgram::arg(kern, 0, buf);
    DeviceProgram::arg(kern, 1, cl_ulong(0));
    DeviceProgram::arg(kern, 2, cl_int(stride));
    DeviceProgram::localArg(kern, 3, 64 * sizeof(double));
    DeviceProgram::arg(kern, 4, cl_uint(ni));
    DeviceProgram::arg(kern, 5, cl_uint(nj));
    DeviceProgram::arg(kern, 6, cl_uint(nk));
    DeviceProgram::arg(kern, 7, cl_uint(a.dir));
    DeviceProgram::arg(kern, 8, result);
    p.run(kern, a.global, a.local);
    EXPECT_EQ(p.read<double>(result, a.n), expected);
  }
}

TEST_F(DeviceKernels, EraseBufferClearsExactlyNBytes) {
  // 43 bytes = 10 words and 3 trailing bytes, over 3 work-groups; the 44th byte is not the buffer's.
  DeviceProgram& p = *program_;
  std::vector<unsigned char> bytes(48, 0xAB);
  cl_mem buf = p.buffer(bytes);
  cl_kernel k = p.kernel("eraseBuffer");
  DeviceProgram::arg(k, 0, buf);
  DeviceProgram::arg(k, 1, cl_ulong(43));
  p.run(k, {6}, {2});
  const auto r = p.read<unsigned char>(buf, 48);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(r[i], i < 43 ? 0 : 0xAB) << i;
}
