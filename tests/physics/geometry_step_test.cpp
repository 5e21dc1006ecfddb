// The geometric step: voxel exits, step limits, steps into children and onto nested inserts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/affine_transformation.h"
#include "geometry/navigation.h"
#include "geometry/navigation_fixtures.h"
#include "physics/geometry_step.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// ---- the geometric step ----

class GeometryStepTest : public RegionTableTest {
 protected:
  int parent = 0, child = 0;
  void SetUp() override {
    RegionTableTest::SetUp();
    BoxSpec p;
    p.id = "P";
    p.L = {10, 10, 10};
    p.nn = {10, 10, 10};  // voxel edges at integer coordinates, box from -5 to 5
    parent = add(p);
    BoxSpec c;
    c.id = "C";
    c.O = {0.8f, 0, 0};
    c.L = {2, 2, 2};  // x from -0.2 to 1.8
    child = add(c, parent);
  }
  // A step starting in voxel (4,5,5) at in-voxel (0.5,0.5,0.5) = global (-0.5, 0.5, 0.5).
  Step startStep(vec3dRT v) const {
    Step s;
    s.igeom = 0;
    s.A.ireg = static_cast<uint8_t>(parent);
    s.A.currvxl.set(4, 5, 5);
    s.A.x = {0.5f, 0.5f, 0.5f};
    s.A.v = v;
    s.B = s.A;
    return s;
  }
};

TEST_F(GeometryStepTest, StepEndsAtTheVoxelExitOrTheStepLimit) {
  region(child).isActive = 0;
  consolidate();
  Step s = startStep({0, 1, 0});
  EXPECT_FLOAT_EQ(geometryStep(s, 1e32f), 0.5f);
  EXPECT_FLOAT_EQ(s.pathLength, 0.5f);
  EXPECT_EQ(s.B.ireg, parent);
  EXPECT_FLOAT_EQ(s.B.x.y, 1.0f);
  region(parent).maxStepSize = 0.2f;
  s = startStep({0, 1, 0});
  EXPECT_FLOAT_EQ(geometryStep(s, 1e32f), 0.2f);
  EXPECT_FLOAT_EQ(s.pathLength, 0.2f);
  EXPECT_FLOAT_EQ(s.B.x.y, 0.7f);
  region(parent).maxStepSize = 10;
  s = startStep({0, 1, 0});
  EXPECT_FLOAT_EQ(geometryStep(s, 0.1f), 0.1f);
  EXPECT_FLOAT_EQ(s.B.x.y, 0.6f);
}

TEST_F(GeometryStepTest, StepIntoAChildIsCutAndSnappedOntoItsFace) {
  consolidate();
  Step s = startStep({1, 0, 0});
  const float len = geometryStep(s, 1e32f);
  EXPECT_NEAR(len, 0.3f, 1e-6);
  EXPECT_NEAR(s.pathLength, 0.3f, 1e-6);
  EXPECT_EQ(s.B.ireg, child);
  EXPECT_FALSE((s.B.currvxl != ui3ds{4, 5, 5}));
  EXPECT_NEAR(s.B.x.x, 0.8f, 1e-6);
  EXPECT_NEAR(s.B.x.y, 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(s.B.v.x, 1.0f);
  // the snapped point lies exactly on the child's low x face
  vec3dRT g = region(parent).localCoords(0, s.B.currvxl, s.B.x);
  applyTransformToPoint(&region(parent).local2global, g);
  applyTransformToPoint(region(child).get_global2bbox_norm(0), g);
  EXPECT_NEAR(g.x, 0.0f, 1e-6);
}

TEST_F(GeometryStepTest, ChildBeyondTheVoxelExitDoesNotEndTheStep) {
  consolidate();
  Step s = startStep({1, 0, 0});
  s.A.x = {0.1f, 0.5f, 0.5f};
  s.A.currvxl.set(3, 5, 5);  // global x -1.9: child 1.7 ahead, voxel exit 0.9 ahead
  s.B = s.A;
  EXPECT_NEAR(geometryStep(s, 1e32f), 0.9f, 1e-6);
  EXPECT_EQ(s.B.ireg, parent);
}

TEST_F(GeometryStepTest, NonBoxRegionsAndVoxelsWithoutExitEndTheRun) {
  consolidate();
  struct Case {
    int primitive;
    const char* message;
  } cases[] = {{1, "geometryStep: cylinder not yet implemented"},
               {2, "geometryStep: sphere not yet implemented"},
               {3, "geometryStep: unknown geomPrimitive"}};
  for (const Case& c : cases) {
    region(parent).geomPrimitive = c.primitive;
    Step s = startStep({0, 1, 0});
    EXPECT_EXIT(geometryStep(s, 1e32f), ::testing::ExitedWithCode(1), c.message);
  }
  region(parent).geomPrimitive = 0;
  Step s = startStep({0, 0, 0});
  s.UID = 42;
  s.ancestorUID = 7;
  EXPECT_EXIT(geometryStep(s, 1e32f), ::testing::ExitedWithCode(1), "UID and ancestorUID: 42 7");
}

// ---- steps onto nested regions ----

// A water phantom of 10 x 10 x 25 cm in 1 mm layers (entrance face at z = 0) holding inserts where users
// put them, side by side so that each start sees only its own: an insert whose entrance face lies on a
// layer face, one whose face lies inside a layer, one flush with the phantom's entrance face, a rotated
// one, and a voxelised insert holding a pin on one of its own voxel faces. Beside the phantom a CT-like
// grid of 2 mm voxels holds a pin whose faces lie on voxel faces along all three axes.
class NestedStepTest : public RegionTableTest {
 protected:
  int phantom = 0, onFace = 0, inVoxel = 0, flush = 0, rotated = 0, holder = 0, pin = 0, ct = 0, ctPin = 0;
  void SetUp() override {
    RegionTableTest::SetUp();
    auto box = [](const char* id, vec3dRT O, vec3dRT L, i3d nn, vec3dRT pivot) {
      BoxSpec b;
      b.id = id;
      b.O = O;
      b.L = L;
      b.nn = nn;
      b.pivot = pivot;
      return b;
    };
    const vec3dRT front{0.5f, 0.5f, 0};
    phantom = add(box("Phantom", {0, 0, 0}, {10, 10, 25}, {1, 1, 250}, front));
    onFace = add(box("OnFace", {-3, 0, 5}, {2, 2, 2}, {1, 1, 1}, front), phantom);
    inVoxel = add(box("InVoxel", {0, 0, 5.05f}, {2, 2, 2}, {1, 1, 1}, front), phantom);
    flush = add(box("Flush", {3, 0, 0}, {2, 2, 2}, {1, 1, 1}, front), phantom);
    BoxSpec r = box("Rotated", {0, 3, 10}, {2, 2, 2}, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
    const float c = std::sqrt(0.5f);  // 45 degrees about x: a diamond in the y-z plane
    r.u = {0, c, c};
    r.f = {0, -c, c};
    rotated = add(r, phantom);
    holder = add(box("Holder", {3, 3, 15}, {3, 3, 4}, {3, 3, 4}, front), phantom);
    pin = add(box("Pin", {3, 3, 17}, {1, 1, 1}, {1, 1, 1}, front), holder);
    ct = add(box("CT", {20, 0, 0}, {4, 4, 4}, {20, 20, 20}, front));
    ctPin = add(box("CTPin", {20, 0, 2}, {0.8f, 0.8f, 1}, {1, 1, 1}, front), ct);
    consolidate();
  }
  // The step record of a particle of region r at global point P going along global unit direction d.
  static Step stepFrom(int r, vec3dRT P, vec3dRT d) {
    Step s;
    s.igeom = 0;
    s.A.ireg = static_cast<uint8_t>(r);
    s.A.x = P;
    s.A.v = d;
    region(r).locateVoxel(0, s.A);
    applyTransformToVector(region(r).get_global2local(0), s.A.v);
    s.B = s.A;
    return s;
  }
  static vec3dRT globalOf(int r, const tag_phaseSpace& p) {
    vec3dRT g = region(r).localCoords(0, p.currvxl, p.x);
    applyTransformToPoint(region(r).get_local2global(0), g);
    return g;
  }
};

TEST_F(NestedStepTest, StepsEndOnTheInsertsWhereverTheirFacesLie) {
  const vec3dRT z{0, 0, 1}, oblique{0.6f, 0, 0.8f};
  struct Case {
    const char* what;
    int* from;
    vec3dRT P, d;
    float path;     // expected path length [cm]
    int* entered;   // region of B after the step
    int* beyond;    // deepest region just past B
  };
  const Case cases[] = {
      {"face on a layer face, from inside the layer", &phantom, {-3, 0, 4.95f}, z, 0.05f, &onFace, &onFace},
      {"face on a layer face, from the layer face itself", &phantom, {-3, 0, 5}, z, 0, &onFace, &onFace},
      {"face inside a layer, the layer face first", &phantom, {0, 0, 4.93f}, z, 0.07f, &phantom, &phantom},
      {"face inside a layer, from the layer face", &phantom, {0, 0, 5}, z, 0.05f, &inVoxel, &inVoxel},
      {"insert flush with the phantom's face", &flush, {3, 0, -1}, z, 1, &phantom, &flush},
      {"rotated insert, entered at its edge", &phantom, {0, 3, 8.55f}, z, 10 - 1.41421356f - 8.55f,
       &rotated, &rotated},
      {"voxelised insert on a layer face", &phantom, {3, 3, 14.95f}, z, 0.05f, &holder, &holder},
      {"pin on a voxel face of its insert", &holder, {3, 3, 16.5f}, z, 0.5f, &pin, &pin},
      {"pin in a CT grid, along the axis", &ct, {20.1f, 0.1f, 1.95f}, z, 0.05f, &ctPin, &ctPin},
      {"pin in a CT grid, oblique", &ct, {20.1f, 0.1f, 1.95f}, oblique, 0.0625f, &ctPin, &ctPin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flush case starts in the Room: the phantom is the child the step reaches.
    const int from = c.from == &flush ? 0 : *c.from;
    Step s = stepFrom(from, c.P, c.d);
    const float chord = geometryStep(s, 1e32f);
    EXPECT_NEAR(s.pathLength, c.path, 2e-5f);
    EXPECT_NEAR(chord, c.path, 2e-5f);
    EXPECT_EQ(s.B.ireg, *c.entered);
    const vec3dRT B = globalOf(from, s.B);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(B[k], c.P[k] + c.path * c.d[k], 2e-5f) << "axis " << k;
    const vec3dRT past{B.x + 1e-4f * c.d.x, B.y + 1e-4f * c.d.y, B.z + 1e-4f * c.d.z};
    EXPECT_EQ(regManager.locatePoint(0, past, kNoRegion, kNoRegion), *c.beyond);
  }
}

}  // namespace
}  // namespace brix
