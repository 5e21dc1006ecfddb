// Voxel exits and crossings, the voxel walk against an independent traversal, child entry against a slab
// computation, point location and the move into the next region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/navigation.h"
#include "geometry/voxel_tools.h"
#include "geometry/navigation_fixtures.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// ---- exit from a voxel ----

class VoxelExitTest : public RegionTableTest {
 protected:
  void SetUp() override {
    RegionTableTest::SetUp();
    BoxSpec g;
    g.id = "Grid";
    g.L = {4, 4, 4};
    g.nn = {4, 4, 4};  // voxels of 1 cm
    add(g);
    consolidate();
  }
  static tag_phaseSpace point(vec3dRT x, vec3dRT v) {
    tag_phaseSpace ps{};
    ps.x = x;
    ps.v = v;
    ps.ireg = 1;
    ps.currvxl.set(1, 1, 1);
    return ps;
  }
};

TEST_F(VoxelExitTest, ExitPointsOfTheFaceOrderAndTangents) {
  const float s = 1 / std::sqrt(2.f);
  struct Case {
    vec3dRT x, v;
    int rc;
    vec3dRT exit;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0, {1, 0.5f, 0.5f}},
      {{0, 0.5f, 0.5f}, {1, 0, 0}, 0, {1, 0.5f, 0.5f}},        // t = 0 on the low face is not an exit
      {{1, 0.5f, 0.5f}, {1, 0, 0}, 1, {1, 0.5f, 0.5f}},        // tangent crossing: leaves through its face
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, 1, {0.5f, 0.5f, 0.5f}},  // no direction
      {{0.5f, 0.5f, 0.5f}, {s, s, 0}, 0, {1, 1, 0.5f}},        // x high wins the tie with y high
      {{0.5f, 0.25f, 0.5f}, {0, 0, -1}, 0, {0.5f, 0.25f, 0}},
      {{0.5f, 0.5f, 0.5f}, {-s, 0, -s}, 0, {0, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    tag_phaseSpace ps = point(c.x, c.v);
    vec3dRT exit{-9, -9, -9};
    EXPECT_EQ(findExitOfStraightPath_BOX(0, ps, exit), c.rc) << "x " << c.x << " v " << c.v;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(exit[k], c.exit[k], 1e-6) << "x " << c.x << " v " << c.v;
    EXPECT_EQ(isTangentCrossing(0, ps), c.rc == 1);
  }
}

// ---- crossing into the next voxel ----

TEST_F(VoxelExitTest, MoveToNextVoxelFollowsTheElementCode) {
  struct Case {
    int code;
    vec3dRT x, v;
    ui3ds vxl;
    int newCode;
    vec3dRT newX;
  } cases[] = {
      // FACE_6 (x high) crossed upwards: index + 1, FACE_5, x_x = 0
      {18, {1, 0.3f, 0.6f}, {1, 0, 0}, {2, 1, 1}, 9, {0, 0.3f, 0.6f}},
      // FACE_6 with no x motion: unchanged
      {18, {1, 0.3f, 0.6f}, {0, 1, 0}, {1, 1, 1}, 18, {1, 0.3f, 0.6f}},
      // FACE_5 (x low) crossed downwards: index - 1, FACE_6, x_x = h
      {9, {0, 0.3f, 0.6f}, {-1, 0, 0}, {0, 1, 1}, 18, {1, 0.3f, 0.6f}},
      // NODE_135 (all low), all directions negative: all indices - 1, NODE_246, x = h
      {13, {0, 0, 0}, {-1, -1, -1}, {0, 0, 0}, 26, {1, 1, 1}},
      // NODE_135, all directions positive: unchanged, coordinates set to the faces
      {13, {1e-7f, 0, 2e-7f}, {1, 1, 1}, {1, 1, 1}, 13, {0, 0, 0}},
      // EDGE_13 (y low, z low) with v_z < 0, v_y >= 0: EDGE_23, z index - 1, x_y = 0, x_z = h
      {4, {0.4f, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}, 5, {0.4f, 0, 1}},
      // interior point: nothing changes
      {0, {0.4f, 0.5f, 0.6f}, {1, 1, 1}, {1, 1, 1}, 0, {0.4f, 0.5f, 0.6f}},
  };
  for (const Case& c : cases) {
    tag_phaseSpace ps = point(c.x, c.v);
    ps.idx = static_cast<int8_t>(c.code);
    moveToNextVoxel(0, ps);
    EXPECT_EQ(ps.idx, c.newCode) << getVoxelElement(c.code);
    EXPECT_FALSE(ps.currvxl != c.vxl) << getVoxelElement(c.code) << " -> " << ps.currvxl;
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(ps.x[k], c.newX[k]) << getVoxelElement(c.code);
  }
}

TEST_F(VoxelExitTest, IndexZeroCrossedDownwardsWrapsOutOfTheGrid) {
  tag_phaseSpace ps = point({0, 0.5f, 0.5f}, {-1, 0, 0});
  ps.currvxl.set(0, 1, 1);
  ps.idx = 9;
  moveToNextVoxel(0, ps);
  EXPECT_EQ(ps.currvxl.x, 65535);
}

TEST_F(VoxelExitTest, UnknownElementCodeEndsTheRun) {
  tag_phaseSpace ps = point({0.5f, 0.5f, 0.5f}, {1, 0, 0});
  ps.idx = 27;
  EXPECT_EXIT(moveToNextVoxel(0, ps), ::testing::ExitedWithCode(1), "Element not handled yet: 27");
}

// ---- the voxel walk against an independent traversal ----

struct Segment {
  int i, j, k;
  double length;
};

// Walks a particle through region 1 from global point P along global unit direction d the way the
// tracking loop does: exit of the voxel, element code, crossing, until an index leaves the grid.
std::vector<Segment> walk(vec3dRT P, vec3dRT d) {
  const Region& g = regManager.regions[1];
  tag_phaseSpace ps{};
  ps.x = P;
  ps.ireg = 1;
  g.locateVoxel(0, ps);
  ps.v = d;
  applyTransformToVector(g.get_global2local(0), ps.v);
  moveToNextVoxel(0, ps);  // a start on a voxel boundary goes into the voxel ahead
  std::vector<Segment> path;
  for (int n = 0; n < 10000; ++n) {
    vec3dRT exit;
    if (findExitOfStraightPath_BOX(0, ps, exit) != 0) break;
    double len = 0;
    for (int k = 0; k < 3; ++k) len += double(exit[k] - ps.x[k]) * double(exit[k] - ps.x[k]);
    path.push_back({ps.currvxl.x, ps.currvxl.y, ps.currvxl.z, std::sqrt(len)});
    ps.x = exit;
    ps.idx = static_cast<int8_t>(proximityCheck(0, ps));
    moveToNextVoxel(0, ps);
    if (ps.currvxl.x >= g.nn.x || ps.currvxl.y >= g.nn.y || ps.currvxl.z >= g.nn.z) break;
  }
  return path;
}

// Independent traversal in double precision: box coordinates from the region's own frame, every plane
// crossing of the line inside the box, and the voxel of each piece's midpoint (floor, clamped).
std::vector<Segment> traverse(vec3dRT P, vec3dRT d, double& chord) {
  const Region& g = regManager.regions[1];
  const Box3D& b = g.bbox;
  const vec3dRT* ax[3] = {&b.frame.l, &b.frame.u, &b.frame.f};
  double c[3], w[3], h[3], L[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = w[k] = 0;
    for (int m = 0; m < 3; ++m) {
      c[k] += (double(P[m]) - double(b.frame.O[m])) * double((*ax[k])[m]);
      w[k] += double(d[m]) * double((*ax[k])[m]);
    }
    L[k] = b.L[k];
    c[k] += double(b.pivot[k]) * L[k];
    h[k] = L[k] / g.nn[k];
  }
  double tExit = 1e300;
  for (int k = 0; k < 3; ++k) {
    if (w[k] > 0) tExit = std::min(tExit, (L[k] - c[k]) / w[k]);
    if (w[k] < 0) tExit = std::min(tExit, -c[k] / w[k]);
  }
  chord = tExit;
  std::vector<double> ts = {0, tExit};
  for (int k = 0; k < 3; ++k) {
    if (w[k] == 0) continue;
    for (int i = 1; i < g.nn[k]; ++i) {
      const double t = (i * h[k] - c[k]) / w[k];
      if (t > 1e-12 && t < tExit) ts.push_back(t);
    }
  }
  std::sort(ts.begin(), ts.end());
  std::vector<Segment> path;
  for (std::size_t n = 0; n + 1 < ts.size(); ++n) {
    const double len = ts[n + 1] - ts[n];
    if (len < 1e-9) continue;
    const double tm = 0.5 * (ts[n] + ts[n + 1]);
    int idx[3];
    for (int k = 0; k < 3; ++k) {
      idx[k] = static_cast<int>(std::floor((c[k] + tm * w[k]) / h[k]));
      idx[k] = std::clamp(idx[k], 0, g.nn[k] - 1);
    }
    path.push_back({idx[0], idx[1], idx[2], len});
  }
  return path;
}

// Pieces shorter than 1e-4 cm are where float and double may split a near-simultaneous crossing
// differently; they are dropped before the voxel sequences are compared (their length still counts).
std::vector<Segment> significant(const std::vector<Segment>& s) {
  std::vector<Segment> out;
  for (const Segment& x : s) {
    if (x.length < 1e-4) continue;
    if (!out.empty() && out.back().i == x.i && out.back().j == x.j && out.back().k == x.k)
      out.back().length += x.length;
    else
      out.push_back(x);
  }
  return out;
}

void expectSameWalk(vec3dRT P, vec3dRT d, const char* what) {
  double chord;
  const std::vector<Segment> ref = traverse(P, d, chord);
  const std::vector<Segment> got = walk(P, d);
  double sum = 0;
  for (const Segment& s : got) sum += s.length;
  EXPECT_NEAR(sum, chord, 1e-4) << what << " P " << P << " d " << d;
  const std::vector<Segment> a = significant(got), b = significant(ref);
  ASSERT_EQ(a.size(), b.size()) << what << " P " << P << " d " << d;
  for (std::size_t n = 0; n < a.size(); ++n) {
    EXPECT_TRUE(a[n].i == b[n].i && a[n].j == b[n].j && a[n].k == b[n].k)
        << what << " piece " << n << ": walk (" << a[n].i << "," << a[n].j << "," << a[n].k << "), reference ("
        << b[n].i << "," << b[n].j << "," << b[n].k << ")";
    EXPECT_NEAR(a[n].length, b[n].length, 1e-4) << what << " piece " << n;
  }
}

class VoxelWalkTest : public RegionTableTest {};

TEST_F(VoxelWalkTest, RandomRaysInARotatedGridMatchTheReference) {
  BoxSpec g;
  g.id = "Grid";
  g.O = {1.5f, -2, 3};
  g.L = {6.3f, 4.5f, 5.2f};
  g.nn = {9, 5, 13};
  g.pivot = {0.3f, 0.5f, 0.6f};
  // axes rotated by 30 degrees about z, then 20 degrees about the new x
  const float c1 = std::cos(0.5235988f), s1 = std::sin(0.5235988f);
  const float c2 = std::cos(0.3490659f), s2 = std::sin(0.3490659f);
  g.l = {c1, s1, 0};
  g.u = {-s1 * c2, c1 * c2, s2};
  g.f = {s1 * s2, -c1 * s2, c2};
  add(g);
  consolidate();
  const Region& r = region(1);
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> U(0, 1);
  for (int n = 0; n < 1000; ++n) {
    // a start point inside the box, through the region's own normalised box
    vec3dRT q{0.02f + 0.96f * U(gen), 0.02f + 0.96f * U(gen), 0.02f + 0.96f * U(gen)};
    applyTransformToPoint(&r.bbox_norm2global, q);
    const float ct = 2 * U(gen) - 1, phi = 6.2831853f * U(gen), st = std::sqrt(1 - ct * ct);
    expectSameWalk(q, vec3dRT{st * std::cos(phi), st * std::sin(phi), ct}, "random ray");
    if (HasFailure()) return;
  }
}

TEST_F(VoxelWalkTest, RaysAlongFacesEdgesAndThroughCorners) {
  BoxSpec g;
  g.id = "Grid";
  g.L = {4, 2, 3};
  g.nn = {8, 4, 12};  // voxels of 0.5 x 0.5 x 0.25 cm
  g.pivot = {0, 0, 0};
  add(g);
  consolidate();
  const float s3 = 1 / std::sqrt(3.f);
  const vec3dRT diag{0.5f, 0.5f, 0.25f};
  const float dn = std::sqrt(0.25f + 0.25f + 0.0625f);
  struct Case {
    vec3dRT P, d;
    const char* what;
  } cases[] = {
      {{0.2f, 1.0f, 1.0f}, {1, 0, 0}, "along an edge between four voxels"},
      {{0.2f, 1.0f, 1.3f}, {1, 0, 0}, "along a face between two voxels"},
      {{0.2f, 0.0f, 1.3f}, {1, 0, 0}, "along the box's low face"},
      {{0.2f, 2.0f, 3.0f}, {1, 0, 0}, "along the box's far edge"},
      {{1.0f, 0.3f, 1.5f}, {0, 1, 0}, "along y on an edge"},
      {{1.0f, 1.0f, 0.1f}, {0, 0, 1}, "along z on an edge"},
      {{1.0f, 1.0f, 1.0f}, {-1, 0, 0}, "backwards along an edge"},
      {{0.5f, 0.5f, 0.25f}, {diag.x / dn, diag.y / dn, diag.z / dn}, "through voxel corners"},
      {{3.5f, 1.5f, 2.75f}, {-diag.x / dn, -diag.y / dn, -diag.z / dn}, "backwards through corners"},
      {{0, 0, 0}, {diag.x / dn, diag.y / dn, diag.z / dn}, "from the box corner through corners"},
      {{1.0f, 0.5f, 1.0f}, {s3, s3, s3}, "from a node, skewed"},
      {{0.5f, 0.5f, 1.1f}, {0.70710678f, 0.70710678f, 0}, "through edges in a plane"},
  };
  for (const Case& c : cases) expectSameWalk(c.P, c.d, c.what);
}

// ---- entering child regions ----

class ChildEntryTest : public RegionTableTest {};

// Distance along the unit direction d from P to the entry into the box, by slabs in the box's own frame in
// double precision; -1 when the line misses it, starts inside it or has it behind.
double slabEntry(const Region& r, vec3dRT P, vec3dRT d) {
  const Box3D& b = r.bbox;
  const vec3dRT* ax[3] = {&b.frame.l, &b.frame.u, &b.frame.f};
  double tn = -1e300, tf = 1e300;
  for (int k = 0; k < 3; ++k) {
    double c = 0, w = 0;
    for (int m = 0; m < 3; ++m) {
      c += (double(P[m]) - double(b.frame.O[m])) * double((*ax[k])[m]);
      w += double(d[m]) * double((*ax[k])[m]);
    }
    c += double(b.pivot[k]) * b.L[k];
    if (w == 0) {
      if (c < 0 || c > b.L[k]) return -1;
      continue;
    }
    double t1 = -c / w, t2 = (b.L[k] - c) / w;
    if (t1 > t2) std::swap(t1, t2);
    tn = std::max(tn, t1);
    tf = std::min(tf, t2);
  }
  if (tn > tf || tn < 0) return -1;
  return tn;
}

TEST_F(ChildEntryTest, NestedRotatedChildrenAgreeWithSlabs) {
  BoxSpec outer;
  outer.id = "Outer";
  outer.L = {20, 20, 20};
  outer.nn = {10, 10, 10};
  const float c = std::cos(0.4f), s = std::sin(0.4f);
  outer.l = {c, s, 0};
  outer.u = {-s, c, 0};
  const int o = add(outer);
  BoxSpec a;
  a.id = "A";
  a.O = {-4, 2, 1};
  a.L = {3, 5, 4};
  a.pivot = {0.2f, 0.7f, 0.5f};
  const float ca = std::cos(1.1f), sa = std::sin(1.1f);
  a.l = {1, 0, 0};
  a.u = {0, ca, sa};
  a.f = {0, -sa, ca};
  add(a, o);
  BoxSpec b;
  b.id = "B";
  b.O = {4, -3, -2};
  b.L = {2.5f, 2, 6};
  b.l = {ca, 0, -sa};
  b.u = {0, 1, 0};
  b.f = {sa, 0, ca};
  add(b, o);
  consolidate();
  const Region& R = region(o);
  std::mt19937 gen(777);
  std::uniform_real_distribution<float> U(0, 1);
  int hits = 0;
  for (int n = 0; n < 2000; ++n) {
    tag_phaseSpace ps{};
    ps.ireg = static_cast<uint8_t>(o);
    ps.currvxl.set(static_cast<uint16_t>(10 * U(gen)), static_cast<uint16_t>(10 * U(gen)),
                   static_cast<uint16_t>(10 * U(gen)));
    ps.x = {2 * U(gen), 2 * U(gen), 2 * U(gen)};
    const float ct = 2 * U(gen) - 1, phi = 6.2831853f * U(gen), st = std::sqrt(1 - ct * ct);
    ps.v = {st * std::cos(phi), st * std::sin(phi), ct};
    vec3dRT P = R.localCoords(0, ps.currvxl, ps.x), d = ps.v;
    applyTransformToPoint(&R.local2global, P);
    applyTransformToVector(&R.local2global, d);
    double best = -1;
    int bestChild = kNoRegion;
    for (int child : {2, 3}) {
      const double t = slabEntry(region(child), P, d);
      if (t >= 0 && (best < 0 || t < best)) {
        best = t;
        bestChild = child;
      }
    }
    unsigned char next = 0;
    const float got = hittingChild(0, ps, next);
    if (best < 0) {
      EXPECT_EQ(int(next), int(kNoRegion)) << "P " << P << " d " << d;
      EXPECT_EQ(got, kNoHit);
    } else {
      ++hits;
      EXPECT_EQ(int(next), bestChild) << "P " << P << " d " << d;
      EXPECT_NEAR(got, best, 1e-4 * (1 + best)) << "P " << P << " d " << d;
    }
  }
  EXPECT_GT(hits, 50);
}

TEST_F(ChildEntryTest, InactiveChildrenAndChildlessRegionsAreNotHit) {
  BoxSpec p;
  p.id = "P";
  p.L = {10, 10, 10};
  p.nn = {10, 10, 10};
  const int ip = add(p);
  BoxSpec c;
  c.id = "C";
  c.O = {3, 0, 0};
  c.L = {2, 2, 2};
  const int ic = add(c, ip);
  region(ic).isActive = 0;
  consolidate();
  tag_phaseSpace ps{};
  ps.ireg = static_cast<uint8_t>(ip);
  ps.currvxl.set(5, 5, 5);
  ps.x = {0.5f, 0.5f, 0.5f};
  ps.v = {1, 0, 0};
  unsigned char next = 0;
  EXPECT_EQ(hittingChild(0, ps, next), kNoHit);
  EXPECT_EQ(next, kNoRegion);
  ps.ireg = static_cast<uint8_t>(ic);
  ps.currvxl.set(0, 0, 0);
  EXPECT_EQ(hittingChild(0, ps, next), kNoHit);
}

// ---- point location and region changes ----

class LocateTest : public RegionTableTest {
 protected:
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  void SetUp() override {
    RegionTableTest::SetUp();
    BoxSpec A;  // x from -10 to 10
    A.id = "A";
    A.L = {20, 20, 20};
    a = add(A);
    BoxSpec B;  // inside A, touching A's high x face: x from 6 to 10
    B.id = "B";
    B.O = {8, 0, 0};
    B.L = {4, 4, 4};
    b = add(B, a);
    BoxSpec C;  // inside A, away from its faces, overlapping D: x from -5 to -1
    C.id = "C";
    C.O = {-3, 0, 0};
    C.L = {4, 4, 4};
    c = add(C, a);
    BoxSpec D;
    D.id = "D";
    D.O = {-1, 0, 0};  // x from -3 to 1
    D.L = {4, 4, 4};
    d = add(D, a);
    BoxSpec E;  // next to A, sharing A's high x face: x from 10 to 14
    E.id = "E";
    E.O = {12, 0, 0};
    E.L = {4, 4, 4};
    e = add(E);
  }
};

TEST_F(LocateTest, LocatePointFollowsTheTree) {
  region(d).isActive = 1;
  consolidate();
  RegionManager& m = regManager;
  struct Case {
    vec3dRT p;
    unsigned char trial, exclude;
    int expected;
  } cases[] = {
      {{0, 8, 0}, 255, 255, a},        // in A only
      {{7, 0, 0}, 255, 255, b},        // in B inside A
      {{-2.5f, 0, 0}, 255, 255, c},    // C and D overlap: the earlier child wins
      {{0.5f, 0, 0}, 255, 255, d},     // in D only
      {{-2.5f, 0, 0}, 1, 3, d},        // trial A with C excluded: D
      {{-2.5f, 0, 0}, 255, 3, c},      // the exclusion is not passed down from the Room
      {{13, 0, 0}, 255, 255, e},       // sibling of A
      {{0, 60, 0}, 255, 255, 255},     // outside the Room
      {{0, 30, 0}, 255, 255, 0},       // in the Room only
      {{7, 0, 0}, 1, 255, b},          // trial A
      {{0, 30, 0}, 1, 255, 0},         // trial A, point not in A: restart from the Room
      {{10, 0, 0}, 255, 255, b},       // on the shared face of A/B and E: A comes first in the Room
  };
  for (const Case& k : cases)
    EXPECT_EQ(int(m.locatePoint(0, k.p, k.trial, k.exclude)), k.expected) << "p " << k.p;
}

TEST_F(LocateTest, PointInAnInactiveChildBelongsToTheParent) {
  region(b).isActive = 0;
  consolidate();
  EXPECT_EQ(int(regManager.locatePoint(0, vec3dRT{7, 0, 0}, 255, 255)), a);
}

TEST_F(LocateTest, LocatePointWithoutASetupEndsTheRun) {
  consolidate();
  // the message goes to standard output
  EXPECT_EXIT(regManager.locatePoint(-1, vec3dRT{0, 0, 0}, 255, 255), ::testing::ExitedWithCode(1), "");
}

TEST_F(LocateTest, MoveToNextRegionClimbsOutOfTouchingBoundaries) {
  consolidate();
  RegionManager& m = regManager;
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{0, 0, 0}, 0)), 255);      // leaving the Room
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{6, 0, 0}, b)), a);        // B's inner face: back into A
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{10, 0, 0}, b)), e);       // B's face on A's face: into E
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{10, 0, 0}, a)), e);       // leaving A into its sibling
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{10, 8, 0}, a)), 0);       // leaving A into the Room
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{50, 0, 0}, e)), 255);     // E's parent is the Room, on its face
  EXPECT_EQ(int(m.moveToNextRegion(0, vec3dRT{-1, 0, 0}, c)), d);       // out of C into the overlapping D
}

}  // namespace
}  // namespace brix
