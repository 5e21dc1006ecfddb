/*
 * Tests the material set-up of regions and the layout of their data into shared contiguous arrays.
 * The fixture points the input and output directories at a temporary directory and resets the HU
 * and material globals. It then loads a main block with two HU rows, -100 at 0.9 g/cm3 and 100 at
 * 1.1 g/cm3, so HU0 falls halfway between them. The calls must run in order: importText, then
 * initMaterials, then layoutContiguousArrays, which points each region's rho, Imat and scorer base
 * into the shared arrays. Memory sizing is checked through scorerBuffersPerSet, memoryCheckLevel
 * and scorerMemoryNeeded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/gpu_settings.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "geometry/region_manager.h"
#include "geometry_test_support.h"
#include "materials/material.h"
#include "materials/material_manager.h"
#include "setup/material_setup.h"



namespace {

using brix::regManager;

// Materials of the regions through the run's material set-up: a water phantom, an HU material, a
// material map whose codes 1 and 2 name materials whose indexes are 2 and 1 in the other order.
class RegionLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    geomtest::freshRegions();
    brix::outputDir = dir.str();
    brix::inputDir = dir.str();
    brix::roomHU = brix::kNoHU;
    brix::phantomHU = brix::kNoHU;
    brix::lAllowHUClamping = false;
    brix::HUReferenceMaterial = "water";
    brix::matManager = brix::MaterialManager();
    brix::compositionTolerance = 0.005f;
    brix::gBRIX = brix::ParsedBlock();
    brix::gBRIX.init("main", "matColumns: HU rho H O\nmat: -100 0.9 11 89\nmat: 100 1.1 11 89\n", 1, 0);
  }
  // Regions and gBRIX are globals, so they are reset here to keep this fixture's state out of
  // later tests.
  void TearDown() override {
    geomtest::freshRegions();
    brix::gBRIX = brix::ParsedBlock();
  }
  geomtest::TempDir dir;
};

TEST_F(RegionLayout, ReindexAndSharedArrays) {
  // A 2×2×2 map of codes 1 and 2, and a list that maps code 1 to BlackHole and code 2 to Vacuum.
  geomtest::writeShortMhd(dir.file("map.mhd"), {1, 2, 2, 1, 1, 1, 2, 2}, brix::i3d{2, 2, 2},
                          geomtest::cornerBox(brix::vec3dRT(50, 0, 0), brix::vec3dRT(1, 1, 1)));
  geomtest::writeFile(dir.file("bom.txt"), "1 BlackHole\n2 Vacuum\n");
  geomtest::importText("region: H ; material=HU0; O=[20,0,0]\nregion: M ; ImatMap=[map.mhd, bom.txt]\n");
  // initMaterials must follow the import so that the HU value and the map codes can be resolved to
  // material indexes.
  brix::initMaterials();

  const brix::Region& ph = *brix::getRegion("Phantom");
  const int water = brix::matManager.matID_to_idx("water");
  EXPECT_EQ(ph.Imat[0], water);
  EXPECT_FLOAT_EQ(ph.rho[0], 1.0f);
  const brix::Region& h = *brix::getRegion("H");
  EXPECT_FALSE(h.hasHU);
  // After set-up, H is no longer flagged as HU; its index comes from the HU link of value 0.
  EXPECT_EQ(h.Imat[0], brix::matManager.huLink(0).imat);
  EXPECT_EQ(h.material, brix::matManager.getMat_ID(h.Imat[0]));
  EXPECT_NEAR(h.rho[0], 1.0, 1e-5);  // halfway between 0.9 and 1.1 g/cm3
  const brix::Region& m = *brix::getRegion("M");
  const int vacuum = brix::matManager.matID_to_idx("Vacuum"), hole = brix::matManager.matID_to_idx("BlackHole");
  EXPECT_EQ(m.Imat[0], hole);    // code 1
  EXPECT_EQ(m.Imat[1], vacuum);  // code 2, not turned again by the entry of code 1
  EXPECT_EQ(m.Imat[3], hole);

  // Shared arrays: one entry per homogeneous region, one per voxel of the map.
  brix::numGPUDevAvail = 0;
  brix::lScoringij = false;
  regManager.layoutContiguousArrays();
  // 1+1+1+8 counts one density each for Room, Phantom and H, plus one per voxel of M. That puts
  // rho_offset at 0 for Room, 1 for Phantom, 2 for H and 3 for M.
  EXPECT_EQ(regManager.rhoAllRegions.size(), 1u + 1u + 1u + 8u);
  EXPECT_EQ(regManager.ScoringMaskAllRegions.size(), 1u);
  // Dose has no components, so only energy deposit takes storage, one per voxel of 41×41×100. With
  // lScoringij off, no region gets a scoring-mask offset.
  EXPECT_EQ(regManager.scorersAllRegions.size(), 41u * 41u * 100u);  // dose (0 components) + energy deposit
  for (const brix::Region& r : regManager.regions) {
    EXPECT_EQ(r.scoringMask_offset, brix::kNoScoringMaskOffset);
    EXPECT_EQ(r.rho, regManager.rhoAllRegions.data() + r.rho_offset);
    EXPECT_EQ(r.Imat, regManager.ImatAllRegions.data() + r.Imat_offset);
  }
  EXPECT_EQ(ph.rho_offset, 1u);
  EXPECT_EQ(m.rho_offset, 3u);
  EXPECT_EQ(m.getImat(1), vacuum);
  EXPECT_EQ(ph.scorerManager.base, regManager.scorersAllRegions.data());
  EXPECT_EQ(ph.scorerManager.scorers[1].base_offset, 0u);

  // A second layout takes the data over from the first one.
  regManager.layoutContiguousArrays();
  EXPECT_EQ(brix::getRegion("M")->getImat(1), vacuum);
  EXPECT_FLOAT_EQ(brix::getRegion("Phantom")->getRho(123), 1.0f);
}

TEST(RegionLayoutMemory, BuffersAndMemoryLevels) {
  brix::numGPUDevAvail = 0;
  brix::lScoringij = true;
  const int saved = brix::pthreads_max_num;
  brix::pthreads_max_num = 8;
  // Buffers per set: 8, matching the thread count, with ij scoring on and no GPU; 1 with a GPU; 1
  // with ij scoring off.
  EXPECT_EQ(brix::scorerBuffersPerSet(), 8);
  brix::numGPUDevAvail = 1;
  EXPECT_EQ(brix::scorerBuffersPerSet(), 1);
  brix::numGPUDevAvail = 0;
  brix::lScoringij = false;
  EXPECT_EQ(brix::scorerBuffersPerSet(), 1);
  brix::pthreads_max_num = saved;
  // At the points checked, 800 of 1000 gives level 0, 801 gives 1 and 1000 gives 2.
  EXPECT_EQ(brix::memoryCheckLevel(1000, 1000), 2);
  EXPECT_EQ(brix::memoryCheckLevel(800, 1000), 0);
  EXPECT_EQ(brix::memoryCheckLevel(801, 1000), 1);
  // The default phantom with 8 buffers per scorer: 8 bytes per location and 6 per density entry.
  geomtest::freshRegions();
  // 8 bytes × 168100 locations × 8 buffers = 10758400, plus 6 bytes × 2 density entries (Room and
  // Phantom), gives 10758412.
  EXPECT_EQ(regManager.scorerMemoryNeeded(8), 8ull * 41 * 41 * 100 * 8 + 6 * 2);
}

TEST(RegionLayoutMemory, ScorersBeyondTheMachineMemoryStop) {
  // 10^9 voxels times 10^6 components outstrips the machine's memory, so the layout exits with
  // status 1. Running it in a death-test child keeps the huge region out of every later test.
  EXPECT_EXIT(
      {
        geomtest::freshRegions();
        geomtest::importText("region: Huge ; voxels=[1000,1000,1000]; score=[spectra]\n");
        regManager.regions.back().scorerManager.scorers[0].ncomp = 1000000;
        regManager.layoutContiguousArrays();
      },
      ::testing::ExitedWithCode(1), "ERROR: memory needed for scorers exceeds system memory: .* > ");
}

}  // namespace
