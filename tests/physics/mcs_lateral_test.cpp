// Multiple scattering of whole steps inside a region: the lateral shift of the end point follows the
// Fermi-Eyges moments of the step where the region allows it, and is absent where it does not.
#include <gtest/gtest.h>

#include <cmath>

#include "core/colors.h"
#include "core/physics_settings.h"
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

}  // namespace
}  // namespace brix
