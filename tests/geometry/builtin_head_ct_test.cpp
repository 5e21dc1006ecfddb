/*
 * Checks that a region whose input asks for CTscan=MrHead loads the head CT from the data
 * repository. The first test points the data manager at the library file, imports one region, then
 * checks the written MetaImage, the HU grid size and the value range, and restores the output
 * folder, flag and region list. The second expects exit status 255 when the data manager is empty.
 */
#include "geometry/builtin_head_ct.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/data_manager.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

TEST(BuiltInHeadCT, LoadsFromTheDataRepository) {
  geomtest::TempDir dir;
  const std::string saved = brix::outputDir;
  brix::outputDir = dir.str();
  brix::dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
  geomtest::freshRegions();
  brix::isUsingMrHead = false;
  geomtest::importText("region: Head ; CTscan=MrHead\n");
  EXPECT_TRUE(brix::isUsingMrHead);
  EXPECT_TRUE(brix::file_exists(dir.file("MrHead.mhd")));
  const brix::Region& r = *brix::getRegion("Head");
  EXPECT_TRUE(r.hasHU);
  EXPECT_EQ(r.isHomogeneous, 0);
  EXPECT_GT(r.nn.x, 1);
  // One CT number per voxel, so the vector length is the product of the three counts: a 4 x 5 x 6
  // grid would hold 120 values.
  EXPECT_EQ(r.CTHU.size(), static_cast<std::size_t>(r.nn.x) * r.nn.y * r.nn.z);
  // A head CT holds air and bone: CT numbers from about -1000 to well above +500.
  const auto mm = std::minmax_element(r.CTHU.begin(), r.CTHU.end());
  EXPECT_LE(*mm.first, -900);
  EXPECT_GE(*mm.second, 500);
  brix::isUsingMrHead = false;
  brix::outputDir = saved;
  geomtest::freshRegions();
}

TEST(BuiltInHeadCT, MissingEntryStopsWithStatus255) {
  // The block runs in a death-test child process, so the emptied data manager does not reach later
  // tests.
  EXPECT_EXIT(
      {
        brix::dataManager = brix::DataManager();
        geomtest::freshRegions();
        geomtest::importText("region: Head ; CTscan=MrHead\n");
      },
      ::testing::ExitedWithCode(255), "Error in reading MrHead.mhd CT scan from built-in library");
}

}  // namespace
