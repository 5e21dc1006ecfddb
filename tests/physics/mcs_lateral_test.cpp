// Multiple scattering of whole steps inside a region: the lateral shift of the end point follows the
// Fermi-Eyges moments of the step where the region allows it, and is absent where it does not.
#include <gtest/gtest.h>

#include <cmath>

#include "core/colors.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/mcs.h"
#include "tracking/step.h"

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

}  // namespace
}  // namespace brix
