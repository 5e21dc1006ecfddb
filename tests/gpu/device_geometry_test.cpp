// Box geometry on the device (PoCL): line-box entries and intersections, containment and the voxel location
// of global points, on a box placed off the origin with its pivot at the centre of its lower z face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device_program.h"
#include "engine.h"
#include "geometry/region.h"

using brixtest::DeviceProgram;

namespace {

const char* const kGeometryKernels = R"CL(
// in: P[3], v[3] per item; out: enters, thit, count, l1, l2, contains, locate error, voxel[3], code, x[3].
__kernel void test_geometry(__global const GeometryLayout_s* g, i3d nn, __global float* in, __global float* out) {
  const int i = get_global_id(0);
  const vec3dRT P = vec3(in[6 * i], in[6 * i + 1], in[6 * i + 2]);
  const vec3dRT v = vec3(in[6 * i + 3], in[6 * i + 4], in[6 * i + 5]);
  __global float* o = out + 14 * i;
  float t = -1.0f, l1 = 0.0f, l2 = 0.0f;
  o[0] = lineEntersBox3D(P, v, &g->bbox, &t);
  o[1] = t;
  o[2] = lineIntersectsBox3D(P, v, &g->bbox, &l1, &l2);
  o[3] = l1;
  o[4] = l2;
  o[5] = region_contains(g, P);
  phaseSpace ps;
  o[6] = locateVoxel(g, nn, P, &ps);
  o[7] = ps.currvxl.x; o[8] = ps.currvxl.y; o[9] = ps.currvxl.z;
  o[10] = ps.idx;
  o[11] = ps.x.x; o[12] = ps.x.y; o[13] = ps.x.z;
}
)CL";

// Box of 4 x 6 x 10 cm, axes along x, y, z, placed with its pivot (0.5, 0.5, 0) at (1, 2, 3): its lower
// corner is (-1, -1, 3); voxels of 0.5 x 1 x 2 cm (8 x 6 x 5).
brix::GeometryLayout_s layout() {
  brix::GeometryLayout_s g;
  std::memset(static_cast<void*>(&g), 0, sizeof g);
  g.bbox.frame.O = {1, 2, 3};
  g.bbox.frame.l = {1, 0, 0};
  g.bbox.frame.u = {0, 1, 0};
  g.bbox.frame.f = {0, 0, 1};
  g.bbox.pivot = {0.5f, 0.5f, 0.0f};
  g.bbox.L = {4, 6, 10};
  const float corner[3] = {-1, -1, 3}, L[3] = {4, 6, 10};
  for (int r = 0; r < 4; ++r) {
    g.global2bbox.mat[r][r] = 1;
    g.global2bbox_norm.mat[r][r] = r < 3 ? 1 / L[r] : 1;
  }
  for (int r = 0; r < 3; ++r) {
    g.global2bbox.mat[r][3] = -corner[r];
    g.global2bbox_norm.mat[r][3] = -corner[r] / L[r];
  }
  g.isActive = 1;
  g.hs = {0.5f, 1.0f, 2.0f};
  return g;
}

struct Nn {
  int32_t x, y, z;
};

class DeviceGeometry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("BGE_CL_DEVICE_TYPE", "all", 1);
    program_ = new DeviceProgram(kGeometryKernels);
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(program_->built()) << program_->buildLog(); }
  static DeviceProgram* program_;

  std::vector<float> run(const brix::GeometryLayout_s& g, Nn nn, const std::vector<float>& in) {
    DeviceProgram& p = *program_;
    cl_mem dg = p.buffer(std::vector<brix::GeometryLayout_s>{g});
    cl_mem din = p.buffer(in);
    const size_t n = in.size() / 6;
    cl_mem out = p.buffer(std::vector<float>(14 * n));
    cl_kernel k = p.kernel("test_geometry");
    DeviceProgram::arg(k, 0, dg);
    DeviceProgram::arg(k, 1, nn);
    DeviceProgram::arg(k, 2, din);
    DeviceProgram::arg(k, 3, out);
    p.run(k, {n});
    return p.read<float>(out, 14 * n);
  }
};
DeviceProgram* DeviceGeometry::program_ = nullptr;

}  // namespace

TEST_F(DeviceGeometry, LinesEnterTouchOrMissTheBox) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* name;
    float in[6];
    bool enters;
    float thit;
    int count;
    float l1, l2;
  };
  const std::vector<Case> cases = {
      {"from below along z: enters at 13 cm, leaves at 23 cm", {0, 0, -10, 0, 0, 1}, true, 13, 2, 13, 23},
      {"from inside: not an entry ahead", {0, 0, 5, 0, 0, 1}, false, -1, 2, -2, 8},
      // (Its face hits lie exactly on the edge, where rounding decides; only the entry test is checked.)
      {"touching an edge only", {-2, 0, 8, s, -s, 0}, false, -1, -1, 0, 0},
      {"missing the box", {10, 10, -10, 0, 0, 1}, false, -1, 0, 0, 0},
      {"starting on the entry face", {0, 0, 3, 0, 0, 1}, true, 0, 2, 0, 10},
  };
  std::vector<float> in;
  for (const Case& c : cases) in.insert(in.end(), c.in, c.in + 6);
  const auto o = run(layout(), Nn{8, 6, 5}, in);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const float* r = &o[14 * i];
    EXPECT_EQ(r[0] != 0, c.enters);
    if (c.enters) {
      EXPECT_NEAR(r[1], c.thit, 1e-5f);
    }
    if (c.count < 0) continue;
    EXPECT_EQ(int(r[2]), c.count);
    EXPECT_NEAR(r[3], c.l1, 1e-5f);
    EXPECT_NEAR(r[4], c.l2, 1e-5f);
  }
}

TEST_F(DeviceGeometry, GlobalPointsFindTheirVoxel) {
  struct Case {
    const char* name;
    float P[3];
    bool contains;
    int error;
    int vox[3];
    int code;
    float x[3];
  };
  const std::vector<Case> cases = {
      // Box coordinates (1.3, 1.6, 4.0): voxel (2, 1, 2), on the lower z face of that voxel.
      {"inside, on a z face", {0.3f, 0.6f, 7.0f}, true, 0, {2, 1, 2}, 1, {0.3f, 0.6f, 0.0f}},
      // Outside: clamped onto the box's lower corner region.
      {"outside, clamped to the box", {-5, 0, 0}, false, 0, {0, 1, 0}, 13, {0, 0, 0}},
      // The upper corner: last voxel on every axis, upper faces.
      {"upper corner", {3, 5, 13}, true, 0, {7, 5, 4}, 26, {0.5f, 1, 2}},
  };
  std::vector<float> in;
  for (const Case& c : cases) {
    in.insert(in.end(), c.P, c.P + 3);
    in.insert(in.end(), {0, 0, 1});
  }
  const auto o = run(layout(), Nn{8, 6, 5}, in);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const float* r = &o[14 * i];
    EXPECT_EQ(r[5] != 0, c.contains);
    EXPECT_EQ(int(r[6]), c.error);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(int(r[7 + a]), c.vox[a]) << a;
      EXPECT_NEAR(r[11 + a], c.x[a], 1e-5f) << a;
    }
    EXPECT_EQ(int(r[10]), c.code);
  }
  // A fine grid along z (2049 voxels on the 10 cm axis): points a few float steps below the far face, where
  // c / h rounds up to the voxel count, are in the last voxel, as on the host.
  brix::GeometryLayout_s fine = layout();
  fine.hs.z = 10.0f / 2049;
  std::vector<float> nearFace;
  float z = 13.0f;
  for (int step = 0; step < 16; ++step, z = std::nextafter(z, 0.0f)) nearFace.insert(nearFace.end(), {0, 0, z, 0, 0, 1});
  const auto f = run(fine, Nn{8, 6, 2049}, nearFace);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(int(f[14 * i + 6]), 0) << i;
    EXPECT_EQ(int(f[14 * i + 9]), 2048) << i;
  }
  // A placement whose voxels do not tile the box (4 voxels of 0.5 cm on a 4 cm axis): a point at 3.7 cm
  // lands in voxel 7, past the grid, and is reported instead of being located.
  const auto bad = run(layout(), Nn{4, 6, 5}, {2.7f, 0, 5, 0, 0, 1});
  EXPECT_EQ(int(bad[6]), 1);
}
