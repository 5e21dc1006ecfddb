/*
 * Tests what Region::info and the region manager's info print at several verbosity levels, and
 * that locating a point in a region whose voxel count disagrees with its box exits with code 1.
 * The report helper sets Verbose[1] around a single info call and then restores it. Each test
 * starts from freshRegions and imports region lines as text; the regions Room and Phantom are read
 * without being imported here.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

// info writes to the given stream at the level found in Verbose[1]; the saved level is put back
// afterwards so later tests see the old verbosity.
std::string report(const brix::Region& r, int verbosity) {
  const int saved = brix::Verbose[1];
  brix::Verbose[1] = verbosity;
  std::ostringstream out;
  r.info(out);
  brix::Verbose[1] = saved;
  return out.str();
}

class RegionReport : public ::testing::Test {
 protected:
  void SetUp() override { geomtest::freshRegions(); }
};

TEST_F(RegionReport, VerbosityZeroPrintsTheIDAndName) {
  geomtest::importText("region: A ; name=head; L=[1,1,1]\n");
  EXPECT_EQ(report(*brix::getRegion("A"), 0), "Region: A\n\n\tname: head\n");
  EXPECT_EQ(report(*brix::getRegion("Room"), 0), "Region: Room\n");
}

TEST_F(RegionReport, GridNodesBasisAndScorers) {
  geomtest::importText("region: A ; L=[12,1,1]; pivot=[0,0,0]; voxels=[12,1,1]; score=[dose, LETd]; scoreij=[Edep]\n");
  const std::string a = report(*brix::getRegion("A"), 4);
  // With 12 voxels there are 13 nodes (0 to 12), so the list shows the first five and the last six
  // around "...".
  EXPECT_NE(a.find("\t  x=[0, 1, 2, 3, 4, ..., 7, 8, 9, 10, 11, 12]\n"), std::string::npos) << a;
  EXPECT_NE(a.find("\t  y=[0, 1]\n"), std::string::npos);
  EXPECT_NE(a.find("\t\tLeft  vector: [1,0,0]"), std::string::npos);
  EXPECT_NE(a.find("\t\tLeft  direction: [-0,12] cm"), std::string::npos) << a;
  EXPECT_NE(a.find("= 12 voxels\n\tVoxel dimensions: [1,1,1] cm  => 1 cm^3"), std::string::npos) << a;
  EXPECT_NE(a.find("\t   - Dose: deposited dose\n"), std::string::npos);
  EXPECT_NE(a.find("\t   - LETd: mass weighted LET\n"), std::string::npos);
  EXPECT_EQ(a.find("Edep: deposited energy"), std::string::npos);  // ij output only
  EXPECT_NE(a.find("MCS lateral displacement: ON"), std::string::npos);

  const std::string room = report(*brix::getRegion("Room"), 4);
  EXPECT_NE(room.find("\tOrthonormal basis: \n\t\tx axis: "), std::string::npos);
  EXPECT_NE(room.find("\t\tx range: [-500,500] cm"), std::string::npos);
  EXPECT_NE(room.find("\tSubdivisions : none, i.e. single volume\n\n"), std::string::npos);
  EXPECT_EQ(room.find("Voxel dimensions"), std::string::npos);
  EXPECT_NE(room.find("no scorers requested for this region."), std::string::npos);
}

TEST_F(RegionReport, TheManagerReportsEveryRegion) {
  // The manager prints to stdout rather than a stream, so the level is set here and stdout is
  // captured.
  brix::Verbose[1] = 1;
  testing::internal::CaptureStdout();
  brix::regManager.info();
  const std::string out = testing::internal::GetCapturedStdout();
  brix::Verbose[1] = 0;
  EXPECT_NE(out.find("Regions:"), std::string::npos);
  EXPECT_NE(out.find("Region: Phantom"), std::string::npos);
  EXPECT_NE(out.find(std::string(80, '-')), std::string::npos);
}

TEST_F(RegionReport, VoxelIndexOutsideTheGridStops) {
  brix::Region& r = brix::regManager.regions[1];
  r.nn.x = 2;  // the voxel size no longer divides the box into nn voxels
  std::vector<brix::GeometryLayout_s> layouts;
  geomtest::singleSetup(layouts);
  brix::tag_phaseSpace ps{};
  ps.x = brix::vec3dRT(1.5f, 0, 5);
  ps.ireg = 1;
  // The empty pattern matches any message, so only the exit code is checked.
  EXPECT_EXIT(r.locateVoxel(0, ps), ::testing::ExitedWithCode(1), "");
}

}  // namespace
