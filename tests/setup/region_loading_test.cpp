/*
 * Tests loadRegions together with the legacy phantom keys. Without region: blocks, two regions are
 * made, and checkQuickAndDirtyGeometryInput shapes "Phantom" from the global voxel counts, sizes,
 * minimum corner and material settings. A PHANTOM block instead sets regPhantomDefined and reports
 * that the legacy input will be ignored. setInput_Test_dint turns the phantom into a one-voxel 1
 * cm cube. SetUp fixes all these globals before each test, and TearDown clears the phantom
 * material, the water flag and Verbose[7] so later tests do not inherit them.
 */
#include "setup/region_loading.h"

#include <gtest/gtest.h>

#include "core/debug_settings.h"
#include "core/input_files.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"

namespace {

using brix::getRegion;

class RegionLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& v : brix::Verbose) v = 0;
    brix::regPhantomDefined = false;
    brix::nz[0] = 10, brix::nz[1] = 20, brix::nz[2] = 30;
    brix::legacyL[0] = 4, brix::legacyL[1] = 6, brix::legacyL[2] = 12;
    brix::xmin = -2, brix::ymin = -3, brix::zmin = 0;
    brix::lloadCT = false;
    brix::phantomMat = "";
    brix::phantomHU = -1000000;
    brix::roomHU = -1000000;
    brix::lWaterPhantom = false;
    brix::lScore_LETd = false;
  }
  void TearDown() override {
    brix::phantomMat = "";
    brix::lWaterPhantom = false;
    brix::Verbose[7] = 0;
  }
  void load(const std::string& text) {
    input = brix::ParsedBlock();
    input.init("main", text, 1, 0);
    brix::loadRegions(&input);
  }
  brix::ParsedBlock input;
};

TEST_F(RegionLoading, WithoutRegionBlocksTheLegacyKeysShapeThePhantom) {
  brix::Verbose[7] = 1;
  testing::internal::CaptureStdout();
  load("nx = 10\n");
  const std::string out = testing::internal::GetCapturedStdout();
  // Verbose[7] at 1 is enough for the "no user defined regions" line to be printed.
  EXPECT_NE(out.find("\tno user defined regions found\n"), std::string::npos) << out;
  EXPECT_NE(out.find("OK"), std::string::npos);
  EXPECT_FALSE(brix::regPhantomDefined);
  ASSERT_EQ(brix::regManager.regions.size(), 2u);

  brix::phantomMat = "PMMA";
  brix::lWaterPhantom = true;  // the material name comes after the water phantom and wins
  brix::roomHU = -20;
  brix::lScore_LETd = true;
  brix::checkQuickAndDirtyGeometryInput();
  const brix::Region& p = *getRegion("Phantom");
  // The material name is applied after the water phantom setting, so PMMA wins.
  EXPECT_EQ(p.material, "PMMA");
  EXPECT_FALSE(p.hasHU);
  EXPECT_EQ(p.isHomogeneous, 1);
  EXPECT_EQ(p.nn.y, 20);
  // 0.4 is legacyL z 12 divided by nz z 30, and the offset is xmin, ymin and zmin.
  EXPECT_FLOAT_EQ(p.hs.z, 0.4f);
  const brix::vec3dRT c = p.getOffset();
  EXPECT_FLOAT_EQ(c.x, -2);
  EXPECT_FLOAT_EQ(c.y, -3);
  EXPECT_FLOAT_EQ(c.z, 0);
  // roomHU -20 gives the Room region the material "HU  -20", and lScore_LETd adds a LETd scorer to
  // the phantom.
  EXPECT_EQ(getRegion("Room")->material, "HU  -20");
  EXPECT_GE(p.scorerManager.findScorer(brix::LETdScorer), 0);
  brix::lScore_LETd = false;

  brix::lWaterPhantom = true;
  brix::phantomMat = "";
  brix::checkQuickAndDirtyGeometryInput();
  // With no material name set, the water phantom gives "water".
  EXPECT_EQ(getRegion("Phantom")->material, "water");
}

TEST_F(RegionLoading, APhantomBlockDisablesTheLegacyKeys) {
  brix::Verbose[7] = 4;
  testing::internal::CaptureStdout();
  // The upper-case PHANTOM block is later found as "Phantom". Verbose[7] at 4 also lists the other
  // region names.
  load("region: PHANTOM ; material=PMMA\nregion: Extra ; L=[1,1,1]\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(brix::regPhantomDefined);
  EXPECT_NE(out.find("Phantom definition found => legacy Phantom input will be ignored"), std::string::npos);
  EXPECT_NE(out.find("\tExtra\n"), std::string::npos);
  // The interaction test keeps the user's material on a one-voxel 1 cm cube.
  brix::setInput_Test_dint();
  const brix::Region& p = *getRegion("Phantom");
  EXPECT_EQ(p.material, "PMMA");
  EXPECT_EQ(p.nn.x, 1);
  EXPECT_FLOAT_EQ(p.bbox.L.z, 1);
  // One voxel with L.z of 1 and pivot.x of 0.5 describes the 1 cm cube placed from the origin.
  EXPECT_FLOAT_EQ(p.bbox.pivot.x, 0.5f);
}

TEST_F(RegionLoading, InteractionTestPhantomAndBadHUMaterial) {
  load("");
  brix::phantomMat = "HU40";
  // An HU-style material makes the phantom an HU region with Imat[0] set to 40, and marks the
  // phantom as defined.
  brix::setInput_Test_dint();
  EXPECT_TRUE(getRegion("Phantom")->hasHU);
  EXPECT_EQ(getRegion("Phantom")->Imat[0], 40);
  EXPECT_TRUE(brix::regPhantomDefined);
  brix::phantomMat = "HU12a";
  EXPECT_EXIT(brix::checkQuickAndDirtyGeometryInput(), ::testing::ExitedWithCode(1),
              "Error in phantomMat definition: requested HU is not a valid integer number");
}

}  // namespace
