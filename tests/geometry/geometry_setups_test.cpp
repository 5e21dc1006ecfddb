// Recording and consolidating geometry set-ups, the live and per-set-up geometry checks, and the save
// slots of the region list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "geometry/navigation_fixtures.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

// Adds a helper that builds a BoxSpec from the id, origin and extent only. The voxel count, pivot
// (0.5, so the origin is the box centre) and axes keep their defaults.
class GeometrySetupsTest : public RegionTableTest {
 protected:
  static BoxSpec box(const char* id, vec3dRT O, vec3dRT L) {
    BoxSpec b;
    b.id = id;
    b.O = O;
    b.L = L;
    return b;
  }
};

// Room, A and B recorded twice: the second set-up moves A to x = 7 and deactivates B.
// Consolidation must lay the layouts out by region, then by set-up.
TEST_F(GeometrySetupsTest, ConsolidationOrdersLayoutsRegionMajor) {
  add(box("A", {1, 0, 0}, {2, 2, 2}));
  add(box("B", {-5, 0, 0}, {2, 2, 2}));
  RegionManager& m = regManager;
  m.addGeometrySetup();
  region(1).bbox.frame.O = {7, 0, 0};
  region(1).updateTransformations();
  region(2).isActive = 0;
  m.addGeometrySetup();
  // Three regions times two addGeometrySetup calls gives 6 layouts before consolidation.
  ASSERT_EQ(m.glayouts.size(), 6u);
  EXPECT_EQ(m.consolidateGeometrySetups(), 0);
  for (const Region& r : m.regions) {
    EXPECT_EQ(r.ngeom, 2);
    // After consolidation all regions share one layout array with two set-ups each.
    EXPECT_EQ(r.geometries, m.glayouts.data());
  }
  // (region 0, set-up 0), (0, 1), (1, 0), (1, 1), (2, 0), (2, 1)
  EXPECT_FLOAT_EQ(m.glayouts[0].bbox.L.x, 100);
  EXPECT_FLOAT_EQ(m.glayouts[1].bbox.L.x, 100);
  EXPECT_FLOAT_EQ(m.glayouts[2].bbox.frame.O.x, 1);
  EXPECT_FLOAT_EQ(m.glayouts[3].bbox.frame.O.x, 7);
  EXPECT_FLOAT_EQ(m.glayouts[4].bbox.frame.O.x, -5);
  EXPECT_EQ(m.glayouts[4].isActive, 1);
  EXPECT_EQ(m.glayouts[5].isActive, 0);
  // Only B was deactivated, so A stays active in both recorded set-ups.
  EXPECT_TRUE(region(1).get_isActive(0) && region(1).get_isActive(1));
  EXPECT_FALSE(region(2).get_isActive(1));
  // the set-up's placement is what containment uses
  EXPECT_TRUE(region(1).contains(0, vec3dRT{1.5f, 0, 0}));
  EXPECT_TRUE(region(1).contains(1, vec3dRT{7.5f, 0, 0}));
  EXPECT_FALSE(region(1).contains(1, vec3dRT{1.5f, 0, 0}));
  // a recorded layout keeps the region's matrices and voxel size
  EXPECT_EQ(0, std::memcmp(&m.glayouts[3].global2bbox_norm, &region(1).global2bbox_norm, sizeof(AffineMatrix)));
  // The memcmp compares bytes, so the layout must hold exactly the matrix the region had when the
  // second set-up was recorded.
  EXPECT_FLOAT_EQ(m.glayouts[3].hs.x, region(1).hs.x);
}

TEST_F(GeometrySetupsTest, LiveCheckPassesAndReportsWhatFails) {
  add(box("A", {0, 0, 0}, {10, 10, 10}));
  ::testing::internal::CaptureStdout();
  // No consolidation here: checkGeometry works on the regions' current placements.
  EXPECT_EQ(regManager.checkGeometry(), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Geometry check: "), std::string::npos);
  EXPECT_NE(out.find("passed"), std::string::npos);
}

TEST_F(GeometrySetupsTest, RoomOrientationIsComparedExactly) {
  Region& room = region(0);
  // One unit in the last place above 1 is enough to fail, so no tolerance is applied to the Room's
  // axes.
  room.bbox.frame.f.z = std::nextafter(1.0f, 2.0f);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(regManager.checkGeometry(), 1);
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("it is not possible to change room orientation"), std::string::npos);
  EXPECT_NE(err.find("[left,up,front] vectors must be the standard orthonormal basis [e1,e2,e3]"),
            std::string::npos);
}

TEST_F(GeometrySetupsTest, RoomOriginMustBeZero) {
  region(0).bbox.frame.O = {0, 0, 1e-3f};
  region(0).updateTransformations();
  // Records the shifted Room as set-up 0 so that checkGeometrySetup(0) below has a layout to
  // inspect.
  consolidate();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(regManager.checkGeometry(), 1);
  ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("it is not possible to change room origin"), std::string::npos);
  EXPECT_NE(err.find("origin must be [0,0,0]"), std::string::npos);
  // the set-up check also prints the offending origin
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(regManager.checkGeometrySetup(0), 1);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[0,0,0.001]"), std::string::npos) << err;
}

TEST_F(GeometrySetupsTest, RegionsMustLieInsideTheRoomFacesIncluded) {
  // a region whose far face lies exactly on the Room's face (x = 50) is inside
  add(box("Edge", {45, 0, 0}, {10, 10, 10}));
  consolidate();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.checkGeometry(), 0);
  EXPECT_EQ(regManager.checkGeometrySetup(0), 0);
  ::testing::internal::GetCapturedStdout();
  // Centre 46 puts the far face at 51, one centimetre past the Room.
  region(1).bbox.frame.O.x = 46;
  region(1).updateTransformations();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.checkGeometry(), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("room region must contain all other regions\nregion \"Edge\" is not inside room"),
            std::string::npos)
      << out;
  // the recorded set-up still holds the old placement
  ::testing::internal::CaptureStdout();
  // The set-up check reads the layout recorded by consolidate, still at 45, so it passes and
  // prints nothing.
  EXPECT_EQ(regManager.checkGeometrySetup(0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(GeometrySetupsTest, OverlappingSiblingsFailBothChecks) {
  // A spans x from -5 to 5 and B from 0 to 10: the siblings share the slab from 0 to 5.
  add(box("A", {0, 0, 0}, {10, 10, 10}));
  add(box("B", {5, 0, 0}, {10, 10, 10}));
  consolidate();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.checkGeometry(), 1);
  EXPECT_EQ(regManager.checkGeometrySetup(0), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot overlap"), std::string::npos) << out;
}

TEST_F(GeometrySetupsTest, ChildStickingOutOfItsParentFailsEncapsulation) {
  const int a = add(box("A", {0, 0, 0}, {10, 10, 10}));
  // Both the live check and the recorded set-up must fail, with the report on standard error.
  add(box("C", {4, 0, 0}, {4, 4, 4}), a);  // x from 2 to 6: beyond A's face at 5
  consolidate();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(regManager.checkGeometry(), 1);
  EXPECT_EQ(regManager.checkGeometrySetup(0), 1);
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not completely encapsulating its child region C"), std::string::npos) << err;
}

TEST_F(GeometrySetupsTest, SaveAndRestoreKeepTheActiveFlags) {
  // 100 saving slots are reported although the fixture sizes the slot vectors to 101.
  EXPECT_EQ(regManager.getNumSavingSlots(), 100);
  add(box("A", {1, 2, 3}, {2, 2, 2}));
  add(box("B", {-4, 0, 0}, {2, 2, 2}));
  // Slot 0 holds Room, A at (1,2,3) and B at -4.
  regManager.saveRegions(0);
  region(1).bbox.frame.O = {9, 9, 9};
  region(1).updateTransformations();
  region(1).isActive = 0;
  region(2).bbox.frame.O = {8, 8, 8};
  EXPECT_EQ(regManager.restoreRegion(0, "a"), 0);  // names compare ignoring case
  EXPECT_FLOAT_EQ(region(1).bbox.frame.O.x, 1);
  // With unit axes the inverse transform's x translation is minus the restored origin, 1. This
  // shows the matrices are restored with the placement.
  EXPECT_FLOAT_EQ(region(1).global2local.mat[0][3], -1);
  EXPECT_EQ(region(1).isActive, 0);  // deactivated after the save: stays so
  EXPECT_FLOAT_EQ(region(2).bbox.frame.O.x, 8);
  // "all" restores B as well, but A's active flag still keeps its later value.
  EXPECT_EQ(regManager.restoreRegion(0, "all"), 0);
  EXPECT_FLOAT_EQ(region(2).bbox.frame.O.x, -4);
  EXPECT_EQ(region(1).isActive, 0);
  // A name matching no region returns 1.
  EXPECT_EQ(regManager.restoreRegion(0, "nothing"), 1);
}

TEST_F(GeometrySetupsTest, RestoreRefusesSlotsNeverSaved) {
  struct Case {
    int slot;
    const char* text;
  } cases[] = {{3, "Slot index: 3"}, {101, "Slot index: 101"}, {-1, "Slot index: -1"}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(regManager.restoreRegion(c.slot, "all"), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Requested slot has not been saved before. "), std::string::npos);
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
  }
}

TEST_F(GeometrySetupsTest, RestorePutsBackFieldsAndLeavesLaterRegionsAlone) {
  Field f;
  f.ID = "F1";
  f.numericID = 1;
  f.filterNames = {"ridge"};
  regManager.fields.push_back(f);
  // Slot 5 holds the field's id, number, filter list and a box origin of 0.
  regManager.saveRegions(5);
  add(box("Late", {0, 0, 0}, {2, 2, 2}));  // added after the save: no counterpart in the slot
  regManager.fields[0].numericID = 9;
  regManager.fields[0].filterNames.clear();
  regManager.fields[0].bbox.frame.O = {3, 3, 3};
  // Restoring "all" brings back the saved field. "Late" has no saved counterpart and stays at
  // index 1.
  EXPECT_EQ(regManager.restoreRegion(5, "all"), 0);
  EXPECT_EQ(regManager.fields[0].numericID, 1);
  ASSERT_EQ(regManager.fields[0].filterNames.size(), 1u);
  EXPECT_FLOAT_EQ(regManager.fields[0].bbox.frame.O.x, 0);
  EXPECT_EQ(region(1).ID, "Late");
}

}  // namespace
}  // namespace brix
