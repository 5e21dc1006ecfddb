// Multiple scattering of whole steps inside a region: the lateral shift of the end point follows the
// Fermi-Eyges moments of the step where the region allows it, and is absent where it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "core/colors.h"
#include "core/physics_settings.h"
#include "core/random.h"
#include "core/verbosity.h"
#include "geometry/navigation.h"
#include "geometry/navigation_fixtures.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/geometry_step.h"
#include "physics/mcs.h"
#include "records/step.h"

namespace brix {
namespace {

class McsLateralTest : public brix::regiontest::RegionTableTest {
 protected:
  void SetUp() override {
    RegionTableTest::SetUp();
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    particleManager.reset();
    particleManager.init();
    matManager.init();
    matManager.activateAllMaterials();
    matManager.buildMatTable();
    consolidate();
    mcsMode = 6;
    mcsSigmaCRescaleFactor = 1.0f;
    lPenelopeLDA = false;
    water = matManager.findMat("water");
  }
  void TearDown() override {
    matManager.materials.clear();
    particleManager.reset();
    RegionTableTest::TearDown();
  }
  // A 1-cm step along +z from the middle of the Room's single 100-cm voxel.
  Step step() {
    Step s;
    s.randState = 0x1234567890ABCDEFull;
    s.iray = kPROTON;
    s.imatA = static_cast<int16_t>(water);
    s.rho = 1.0f;
    s.igeom = 0;
    s.A.x = {50, 50, 50};
    s.A.v = {0, 0, 1};
    s.A.T = 150.0;
    s.A.ireg = 0;
    s.A.currvxl = {0, 0, 0};
    s.B = s.A;
    s.B.x = {50, 50, 51};
    s.pathLength = 1.0f;
    return s;
  }
  int water = -1;
};

TEST_F(McsLateralTest, EndPointShiftFollowsFermiEygesWhereTheRegionAllowsIt) {
  region(0).mcsLateralStep = 1;
  constexpr int n = 40000;
  const Step s0 = step();
  const double sigma = RossiGreisenFippel(s0, 1.0f, 36.08f);
  double xx = 0, tx = 0;
  for (int i = 0; i < n; ++i) {
    Step s = step();
    s.randState = s0.randState + 7919ull * (i + 1);
    mcscattering(s);
    const double dx = s.B.x.x - 50.0, theta = s.B.v.x;
    xx += dx * dx;
    tx += theta * dx;
    ASSERT_NEAR(s.pathLength, std::sqrt(1.0 + dx * dx + (s.B.x.y - 50.0) * (s.B.x.y - 50.0)), 1e-4);
  }
  // <x^2> = sigma^2 dz^2 / 3 and <theta x> = sigma^2 dz / 2 (40000 steps: about 1 % statistics).
  EXPECT_NEAR(xx / n / (sigma * sigma / 3), 1.0, 0.04);
  EXPECT_NEAR(tx / n / (sigma * sigma / 2), 1.0, 0.05);
}

TEST_F(McsLateralTest, NoShiftWhereTheRegionForbidsItOrTheStepIsTiny) {
  region(0).mcsLateralStep = 0;
  Step s = step();
  mcscattering(s);
  EXPECT_EQ(s.B.x.x, 50.0f);
  EXPECT_EQ(s.B.x.y, 50.0f);
  EXPECT_NE(s.B.v.x, 0.0f);  // deflected all the same
  region(0).mcsLateralStep = 1;
  Step t = step();
  t.pathLength = 4e-5f;  // below 5e-5 cm
  t.B.x = {50, 50, 50.00004f};
  mcscattering(t);
  EXPECT_EQ(t.B.x.x, 50.0f);
}

// A step that ends on an insert whose face lies on a layer face of its phantom: the snap onto the face puts
// the end point in the next layer, and the shift and the re-traced chord are taken from the layer where the
// step started. The end point stays on the insert's face, the step enters it, and the path is the chord
// (a shift taken in the wrong layer sent the end point back to the layer's entrance and made the path a
// whole layer long, which broke the loss limit of the step).
TEST_F(McsLateralTest, AStepOntoAnInsertOnALayerFaceIsShiftedFromItsOwnLayer) {
  regManager.glayouts.clear();
  regiontest::BoxSpec p;
  p.id = "Phantom";
  p.L = {10, 10, 25};
  p.nn = {1, 1, 250};
  p.pivot = {0.5f, 0.5f, 0};
  const int ph = add(p);
  regiontest::BoxSpec c;
  c.id = "Insert";
  c.O = {0, 0, 5};
  c.L = {10, 10, 2};
  c.pivot = {0.5f, 0.5f, 0};
  const int in = add(c, ph);
  consolidate();
  region(ph).mcsLateralStep = 1;
  Step s = step();
  s.A.ireg = static_cast<uint8_t>(ph);
  s.A.currvxl = {0, 0, 49};
  s.A.x = {5, 5, 0.07f};  // global z 4.97
  s.B = s.A;
  geometryStep(s, 1e32f);
  ASSERT_EQ(s.B.ireg, in);
  ASSERT_NEAR(s.pathLength, 0.03f, 1e-5f);
  ASSERT_EQ(s.B.currvxl.z, 50) << "the snapped end point lies in the next layer";
  Rotate_And_Displace(s, 0, 0, 0.001f, 0);
  EXPECT_EQ(s.B.ireg, in);
  vec3dRT g = region(ph).localCoords(0, s.B.currvxl, s.B.x);
  applyTransformToPoint(region(ph).get_local2global(0), g);
  EXPECT_NEAR(g.z, 5.0f, 1e-5f);
  EXPECT_NEAR(std::hypot(g.x, g.y), 0.001f, 1e-5f);
  EXPECT_NEAR(s.pathLength, std::hypot(0.03f, 0.001f), 1e-5f);
}


// The broken-line correction (lPenelopeLDA): each scattered step goes a random part s1 of its length along
// the old direction, then turns to the new one. Its console trace of every step is caught here.
class PenelopeLDATest : public McsLateralTest {
 protected:
  void SetUp() override {
    McsLateralTest::SetUp();
    lPenelopeLDA = true;
    saved = std::cout.rdbuf(trace.rdbuf());
  }
  void TearDown() override {
    std::cout.rdbuf(saved);
    lPenelopeLDA = false;
    McsLateralTest::TearDown();
  }
  void clearTrace() { trace.str(std::string()); }
  std::ostringstream trace;
  std::streambuf* saved = nullptr;
};

// In one large voxel the hinge at u s puts the end point (1 - u) s theta off the axis (with the new leg
// lengthened to (s - s1) / cos theta, so that the step keeps its depth): the Fermi-Eyges moments of a step,
// <x^2> = sigma^2 s^2 / 3 and <theta x> = sigma^2 s / 2, without the lateral shift, which is off.
TEST_F(PenelopeLDATest, TheHingeGivesTheFermiEygesMomentsOfAStep) {
  region(0).mcsLateralStep = 1;  // the correction replaces the shift
  constexpr int n = 40000;
  const Step s0 = step();
  const double sigma = RossiGreisenFippel(s0, 1.0f, 36.08f);
  double xx = 0, tx = 0;
  for (int i = 0; i < n; ++i) {
    Step s = step();
    s.randState = s0.randState + 7919ull * (i + 1);
    mcscattering(s);
    const double dx = s.B.x.x - 50.0, theta = s.B.v.x;
    xx += dx * dx;
    tx += theta * dx;
    ASSERT_NEAR(s.B.x.z, 51.0f, 1e-5f) << "the end point keeps the depth of the straight step";
    ASSERT_GE(s.pathLength, 1.0f - 1e-6f);
    ASSERT_LT(s.pathLength, 1.01f);
    ASSERT_EQ(s.A.x.z, 50.0f) << "A is restored";
    if (i == 0) {
      EXPECT_NE(trace.str().find("Penelope LDA -->"), std::string::npos) << trace.str();
      EXPECT_NE(trace.str().find("truePathlength: 1 -> "), std::string::npos) << trace.str();
    }
    clearTrace();
  }
  EXPECT_NEAR(xx / n / (sigma * sigma / 3), 1.0, 0.04);
  EXPECT_NEAR(tx / n / (sigma * sigma / 2), 1.0, 0.05);
}

// A 2 mm voxel grid: steps end on voxel faces. A hinge on the face the step ends on, with the new
// direction pointing out through it, has no second leg in the voxel: the particle leaves there. (The
// geometric step from such a point finds no exit, and stopped the run: a zero-length step on a face, and
// the short steps that end a hair before a face, whose hinge rounds onto it.)
TEST_F(PenelopeLDATest, AHingeOnTheFaceTheStepLeavesThroughEndsTheStepThere) {
  regManager.glayouts.clear();
  regiontest::BoxSpec p;
  p.id = "Phantom";
  p.L = {1, 1, 1};
  p.nn = {5, 5, 5};
  const int ph = add(p);
  consolidate();
  auto start = [&](float z, vec3dRT v) {
    Step s = step();
    s.A.ireg = static_cast<uint8_t>(ph);
    s.A.currvxl = {2, 2, 2};
    s.A.x = {0.1f, 0.1f, z};
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    s.A.v = {v.x / len, v.y / len, v.z / len};
    s.A.T = 100.0;
    s.B = s.A;
    geometryStep(s, 1e32f);
    return s;
  };

  // One float step before the far face, the hinge drawn in the second half of the step: it rounds onto
  // the face, and the new direction is the old one, out through it.
  Step s = start(std::nextafter(0.2f, 0.0f), {0, 0, 1});
  ASSERT_EQ(s.B.x.z, 0.2f);
  const float straight = s.pathLength;
  ASSERT_GT(straight, 0.0f);
  for (uint64_t seed = 1;; ++seed) {
    uint64_t probe = seed;
    if (myfrand(&probe) > 0.5f) {
      s.randState = seed;
      break;
    }
  }
  penelopeLDA(s);
  EXPECT_LE(s.pathLength, straight);
  EXPECT_EQ(s.B.x.z, 0.2f);
  EXPECT_EQ(s.B.ireg, ph);
  EXPECT_EQ(proximityCheck(0, s.B), 2) << "B on the far face: the particle moves on to the next voxel";
  EXPECT_EQ(s.A.x.z, std::nextafter(0.2f, 0.0f)) << "A is restored";
  clearTrace();

  // A hair before the face, every seed: the end point stays in the voxel, on or before the face.
  for (int i = 0; i < 20000; ++i) {
    Step t = start(0.2f - 5e-6f, {0.01f, 0.02f, 1});
    ASSERT_EQ(t.B.x.z, 0.2f);
    const float straight = t.pathLength;
    t.randState = 0x9E3779B97F4A7C15ull * (i + 1);
    mcscattering(t);
    ASSERT_EQ(t.B.ireg, ph);
    ASSERT_FALSE(t.B.currvxl != t.A.currvxl);
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(t.B.x[k], 0.0f);
      ASSERT_LE(t.B.x[k], 0.2f);
    }
    ASSERT_GE(t.B.x.z, t.A.x.z);
    ASSERT_GE(t.pathLength, 0.0f);
    ASSERT_LE(t.pathLength, 1.001f * straight);
    clearTrace();
  }
}

}  // namespace
}  // namespace brix
