#include "geometry/voxel_tools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using brix::vec3dRT;

TEST(VoxelTools, ElementCodes) {
  const vec3dRT h(1, 1, 1);
  struct Case {
    vec3dRT x;
    int code;
    const char* name;
  } cases[] = {
      {{0, 0.5f, 0.5f}, 9, "FACE_5"},          {{1 - 5e-6f, 0.5f, 0.5f}, 18, "FACE_6"},
      {{1 - 2e-5f, 0.5f, 0.5f}, 0, "INSIDE"},  {{0, 0, 0}, 13, "NODE_135"},
      {{1, 1, 1}, 26, "NODE_246"},             {{0.5f, 0, 1}, 5, "EDGE_23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brix::voxelElementCode(c.x, h), c.code);
    EXPECT_EQ(brix::getVoxelElement(c.code), c.name);
  }
  // The names follow the face rule: code 9ex+3ey+ez, faces named smaller number first.
  for (int ex = 0; ex < 3; ++ex)
    for (int ey = 0; ey < 3; ++ey)
      for (int ez = 0; ez < 3; ++ez) {
        std::string faces;
        if (ez) faces += char('0' + ez);
        if (ey) faces += char('2' + ey);
        if (ex) faces += char('4' + ex);
        const char* kind[] = {"INSIDE", "FACE_", "EDGE_", "NODE_"};
        std::string expect = faces.empty() ? "INSIDE" : std::string(kind[faces.size()]) + faces;
        EXPECT_EQ(brix::getVoxelElement(9 * ex + 3 * ey + ez), expect);
      }
}

TEST(VoxelTools, ClampToVoxel) {
  vec3dRT p(-0.1f, 0.5f, 1.2f);
  brix::clampToVoxel(p, vec3dRT(1, 1, 1));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0.5f);
  EXPECT_EQ(p.z, 1);
}

brix::Box3D unitBox() {
  brix::Box3D b;
  b.frame.O = vec3dRT(0, 0, 0);
  b.frame.l = vec3dRT(1, 0, 0);
  b.frame.u = vec3dRT(0, 1, 0);
  b.frame.f = vec3dRT(0, 0, 1);
  b.pivot = vec3dRT(0, 0, 0);
  b.L = vec3dRT(1, 1, 1);
  return b;
}

TEST(VoxelTools, LineAndAxisAlignedBox) {
  const brix::Box3D box = unitBox();
  float l1, l2, thit = -7;
  EXPECT_EQ(brix::lineIntersectsBox3D(vec3dRT(0.5f, 0.5f, -1), vec3dRT(0, 0, 1), box, l1, l2), 2);
  EXPECT_FLOAT_EQ(l1, 1);
  EXPECT_FLOAT_EQ(l2, 2);
  EXPECT_TRUE(brix::lineEntersBox3D(vec3dRT(0.5f, 0.5f, -1), vec3dRT(0, 0, 1), box, thit));
  EXPECT_FLOAT_EQ(thit, 1);
  brix::lineIntersectsBox3D(vec3dRT(0.5f, 0.5f, 0.5f), vec3dRT(0, 0, 1), box, l1, l2);
  EXPECT_FLOAT_EQ(l1, -0.5f);
  EXPECT_FLOAT_EQ(l2, 0.5f);
  thit = -7;
  EXPECT_FALSE(brix::lineEntersBox3D(vec3dRT(0.5f, 0.5f, 0.5f), vec3dRT(0, 0, 1), box, thit));
  EXPECT_FALSE(brix::lineEntersBox3D(vec3dRT(0.5f, 0.5f, 3), vec3dRT(0, 0, 1), box, thit));
  EXPECT_EQ(thit, -7);
  EXPECT_EQ(brix::lineIntersectsBox3D(vec3dRT(2, 0.5f, 0), vec3dRT(0, 0, 1), box, l1, l2), 0);
}

// Lines through edges and corners of a 10 cm box (-5..5 in x and y, 0..10 in z): a line that only touches
// the box is not an entry, one that passes through an edge or a corner enters there (the face-by-face
// hits lose or double such points to rounding), a line along a face enters (faces belong to the box), and
// a start on the exit face pointing out is not sent back in.
TEST(VoxelTools, LinesThroughEdgesAndCornersOfABox) {
  brix::Box3D box;
  box.frame.O = vec3dRT(0, 0, 0);
  box.frame.l = vec3dRT(1, 0, 0);
  box.frame.u = vec3dRT(0, 1, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  box.pivot = vec3dRT(0.5f, 0.5f, 0);
  box.L = vec3dRT(10, 10, 10);
  auto unit = [](float x, float y, float z) {
    const float n = std::sqrt(x * x + y * y + z * z);
    return vec3dRT(x / n, y / n, z / n);
  };
  const float r2 = std::sqrt(2.f), r3 = std::sqrt(3.f);
  struct Case {
    const char* what;
    vec3dRT P, v;
    bool enters;
    float thit;
  } cases[] = {
      {"touches the front edge", {-6, 0, 1}, unit(1, 0, -1), false, 0},
      {"touches the front corner", {-6, -6, 1}, unit(1, 1, -1), false, 0},
      {"touches a side edge", {-6, -4, 0.5f}, unit(1, -1, 0), false, 0},
      {"enters through a side edge", {-6, -6, 0.5f}, unit(1, 1, 0), true, r2},
      {"enters through the front corner", {-6, -6, -1}, unit(1, 1, 1), true, r3},
      {"runs along a side face", {-5, 0.5f, -1}, {0, 0, 1}, true, 1},
      {"runs along a side face, just outside", {-5.001f, 0.5f, -1}, {0, 0, 1}, false, 0},
      {"starts on the entry face", {0, 0, 0}, {0, 0, 1}, true, 0},
      {"starts on the exit face, pointing out", {0, 0, 10}, {0, 0, 1}, false, 0},
      {"starts on the far corner, pointing out", {5, 5, 10}, unit(1, 1, 1), false, 0},
  };
  for (const Case& c : cases) {
    float thit = -7;
    EXPECT_EQ(brix::lineEntersBox3D(c.P, c.v, box, thit), c.enters) << c.what;
    EXPECT_NEAR(thit, c.enters ? c.thit : -7.f, 1e-5) << c.what;
  }
}

// An oriented, off-centre box against an independent slab computation in the box's own coordinates.
TEST(VoxelTools, LineAndRotatedBoxAgreeWithSlabMethod) {
  brix::Box3D box;
  const float c = std::cos(0.6f), s = std::sin(0.6f);
  box.frame.O = vec3dRT(1, -2, 3);
  box.frame.l = vec3dRT(c, s, 0);
  box.frame.u = vec3dRT(-s, c, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  box.pivot = vec3dRT(0.5f, 0.25f, 0);
  box.L = vec3dRT(2, 4, 6);
  const vec3dRT P(-5, -4, 4);
  vec3dRT v(1, 0.3f, 0.05f);
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  v /= n;
  // Slab method in double precision: box coordinates of P and v.
  double tmin = -1e30, tmax = 1e30;
  const vec3dRT ax[3] = {box.frame.l, box.frame.u, box.frame.f};
  for (int k = 0; k < 3; ++k) {
    double pc = 0, vc = 0;
    const double Pk[3] = {P.x - box.frame.O.x, P.y - box.frame.O.y, P.z - box.frame.O.z};
    for (int i = 0; i < 3; ++i) {
      pc += Pk[i] * ax[k][i];
      vc += v[i] * ax[k][i];
    }
    pc += box.pivot[k] * box.L[k];
    double t1 = -pc / vc, t2 = (box.L[k] - pc) / vc;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  ASSERT_LT(tmin, tmax);
  float l1, l2, thit;
  EXPECT_EQ(brix::lineIntersectsBox3D(P, v, box, l1, l2), 2);
  EXPECT_NEAR(l1, tmin, 1e-4);
  EXPECT_NEAR(l2, tmax, 1e-4);
  EXPECT_TRUE(brix::lineEntersBox3D(P, v, box, thit));
  EXPECT_NEAR(thit, tmin, 1e-4);
}

}  // namespace
