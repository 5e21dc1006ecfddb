#include <gtest/gtest.h>

#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

using brix::getRegion;
using brix::regManager;
using brix::vec3dRT;

class RegionTree : public ::testing::Test {
 protected:
  void SetUp() override { geomtest::freshRegions(); }
  void TearDown() override { geomtest::freshRegions(); }
};

TEST_F(RegionTree, Lookups) {
  EXPECT_EQ(brix::getRegionID(255), "INVALIDREGION");
  EXPECT_EQ(brix::getRegionID(1), "Phantom");
  EXPECT_EQ(brix::getRegionIdx("ROOM"), 0);
  EXPECT_EQ(brix::getRegionIdx("nothere"), 255);
  EXPECT_EQ(getRegion(-1), nullptr);
  EXPECT_EQ(getRegion(2), nullptr);
  EXPECT_EQ(getRegion("phantom"), &regManager.regions[1]);
}

TEST_F(RegionTree, ActivationAndCopies) {
  geomtest::importText("region: all ; L=[1,1,1]\n");
  regManager.regions[1].isActive = 0;
  EXPECT_EQ(regManager.activate("All"), 0);  // matches only the region named all
  EXPECT_EQ(regManager.regions[1].isActive, 0);
  EXPECT_EQ(regManager.deactivate("all"), 0);  // every region, then the Room again
  EXPECT_EQ(regManager.regions[0].isActive, 1);
  EXPECT_EQ(regManager.regions[2].isActive, 0);
  EXPECT_EQ(regManager.deactivate("Room"), 0);
  EXPECT_EQ(regManager.regions[0].isActive, 1);
  EXPECT_EQ(regManager.activate("nothing"), 1);

  EXPECT_EQ(regManager.copyRegion("Phantom2", "Phantom"), 0);
  ASSERT_EQ(regManager.regions.size(), 4u);
  EXPECT_EQ(regManager.regions[3].ireg, 3);
  EXPECT_EQ(regManager.regions[3].ID, "Phantom2");
  EXPECT_EQ(regManager.regions[3].nn.x, 41);
  EXPECT_EQ(regManager.copyRegion("PHANTOM", "Room"), -101);
  EXPECT_THROW(regManager.copyRegion("X", "nosuch"), int);
  EXPECT_EQ(regManager.regions.size(), 4u);
}

TEST_F(RegionTree, FieldsFollowTheirRegions) {
  testing::internal::CaptureStdout();
  geomtest::importText("field: 4 ; O=[0,0,-30]; filters=rifi\n");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(regManager.fields.size(), 1u);
  brix::getRegion("Field_4")->bbox.frame.O = vec3dRT(1, 2, 3);
  regManager.refreshFields();
  EXPECT_EQ(regManager.fields[0].bbox.frame.O.x, 1);
  EXPECT_EQ(regManager.fields[0].filterNames, std::vector<std::string>{"rifi"});
  EXPECT_EQ(regManager.fields[0].numericID, 4);
  // The lookup of refreshFields is case-sensitive.
  brix::getRegion("Field_4")->ID = "FIELD_4";
  brix::getRegion("FIELD_4")->bbox.frame.O = vec3dRT(7, 7, 7);
  regManager.refreshFields();
  EXPECT_EQ(regManager.fields[0].bbox.frame.O.x, 1);
}

TEST_F(RegionTree, SetParentAndConsolidate) {
  geomtest::importText("region: A ; L=[1,1,1]; O=[10,0,0]\nregion: B ; L=[0.5,0.5,0.5]; O=[10,0,0]\n");
  EXPECT_EQ(regManager.regions[0].setParent(1), -102);
  EXPECT_EQ(regManager.regions[3].setParent(77), -100);
  regManager.setDefaultHierarchy();
  EXPECT_EQ(regManager.regions[0].parIdx, 255);
  EXPECT_EQ(regManager.regions[2].parIdx, 0);
  ASSERT_EQ(regManager.regions[3].setParent(2), 0);  // B inside A
  testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.consolidateRegionTree(), 0);
  EXPECT_EQ(regManager.consolidateRegionTree(), 0);  // run twice: the Room's children are not doubled
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(regManager.regions[0].nchild, 2);
  EXPECT_EQ(regManager.regions[0].countDescendants(), 3);
  EXPECT_NE(out.find("Room has 3 descendants"), std::string::npos);
  EXPECT_NE(out.find("region A has 1 children\n\tB\n"), std::string::npos);
  // The tree drawing, branch by branch.
  const std::string tree =
      ".\n\u2514\u2500\u2500 Room\n    \u251c\u2500\u2500 Phantom\n    \u2514\u2500\u2500 A\n"
      "        \u2514\u2500\u2500 B\n";
  EXPECT_NE(out.find(tree), std::string::npos) << out;
  EXPECT_TRUE(regManager.checkRegionEncapsulation(regManager.regions[0]));
}

// Moving a region to another parent takes it out of its old parent's list (listed twice, the tree would
// count it twice and every consolidation would stop); a parent inside the region's own subtree is refused
// before the tree closes into a loop that the tree walks would follow for ever.
TEST_F(RegionTree, SetParentMovesTheRegionAndRefusesLoops) {
  geomtest::importText("region: A ; L=[4,4,4]; O=[10,0,0]\nregion: B ; L=[1,1,1]; O=[10,0,0]\n");
  auto& regions = regManager.regions;
  ASSERT_EQ(regions[2].setParent(0), 0);
  ASSERT_EQ(regions[3].setParent(0), 0);
  ASSERT_EQ(regions[0].nchild, 2);
  ASSERT_EQ(regions[3].setParent(2), 0);  // B moves from the Room into A
  EXPECT_EQ(regions[0].nchild, 1);
  EXPECT_EQ(regions[0].children[0], 2);
  EXPECT_EQ(regions[0].children[1], 255);
  EXPECT_EQ(regions[2].nchild, 1);
  ASSERT_EQ(regions[3].setParent(2), 0);  // again: still listed once
  EXPECT_EQ(regions[2].nchild, 1);

  EXPECT_EQ(regions[2].setParent(3), -102);  // A under its own child
  EXPECT_EQ(regions[3].setParent(3), -102);  // B under itself
  EXPECT_EQ(regions[2].parIdx, 0);
  EXPECT_EQ(regions[3].parIdx, 2);
  regions[1].parIdx = 0;  // the Phantom, not yet listed: the consolidation adds it
  testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.consolidateRegionTree(), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Room has 3 descendants"), std::string::npos);
}

TEST_F(RegionTree, BrokenTreeAndRoomWithParentStop) {
  EXPECT_EXIT(
      {
        regManager.setDefaultHierarchy();
        regManager.regions[1].parIdx = 5;  // listed nowhere
        regManager.consolidateRegionTree();
      },
      ::testing::ExitedWithCode(1), "region tree is broken down");
  EXPECT_EXIT(
      {
        regManager.regions[0].parIdx = 1;
        regManager.consolidateRegionTree();
      },
      ::testing::ExitedWithCode(1), "Region cannot have parent");
}

TEST_F(RegionTree, OverlapsAndEncapsulation) {
  geomtest::importText(
      "region: A ; L=[2,2,2]; O=[10,0,0]\n"
      "region: B ; L=[2,2,2]; O=[11.5,1.5,1.5]\n"   // one corner of B inside A
      "region: C ; L=[0.5,0.5,0.5]; O=[-10,0,0]\n"
      "region: D ; L=[4,4,4]; O=[-10,0,0]\n");      // C entirely inside D
  regManager.setDefaultHierarchy();
  testing::internal::CaptureStdout();
  regManager.consolidateRegionTree();
  EXPECT_EQ(regManager.checkOverlapping(regManager.regions[0], 0), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\"A\" and \"B\" are partially overlapping"), std::string::npos) << out;

  // Allowed overlaps are skipped; the next pair reports the containment.
  regManager.regions[2].allowOverlapping.push_back(3);
  regManager.regions[3].allowOverlapping.push_back(2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(regManager.checkOverlapping(regManager.regions[0], 0), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\"D\" intersects \"C\""), std::string::npos) << out;

  // Encapsulation: a child sticking out of its parent.
  ASSERT_EQ(regManager.regions[3].setParent(2), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(regManager.checkRegionEncapsulation(regManager.regions[2]));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("region A is not completely encapsulating its child region B"),
            std::string::npos);
}

// Siblings that only share boundary points are told apart from siblings that overlap: the report says they
// touch and names allowOverlapping, the key that lets them.
TEST_F(RegionTree, SiblingsThatOnlyTouchAreSaidToTouch) {
  struct Case {
    const char* second;  // B beside A = L [2,2,2] at O [10,0,0]
    const char* said;
  } cases[] = {
      {"O=[12,0,0]", "\"A\" and \"B\" touch: they share boundary points"},  // a face
      {"O=[12,2,0]", "\"A\" and \"B\" touch: they share boundary points"},  // an edge
      {"O=[12,2,2]", "\"A\" and \"B\" touch: they share boundary points"},  // a corner
      {"O=[11.5,1.5,1.5]", "\"A\" and \"B\" are partially overlapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    geomtest::freshRegions();
    geomtest::importText(std::string("region: A ; L=[2,2,2]; O=[10,0,0]\nregion: B ; L=[2,2,2]; ") + c.second + "\n");
    regManager.setDefaultHierarchy();
    testing::internal::CaptureStdout();
    regManager.consolidateRegionTree();
    regManager.regions[1].isActive = 0;
    EXPECT_EQ(regManager.checkOverlapping(regManager.regions[0], 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("allowOverlapping"), std::string::npos) << out;
  }
}

// Siblings whose corners map by surface sampling only: B passes through A without a corner inside.
TEST_F(RegionTree, OverlapFoundBySurfaceSampling) {
  geomtest::importText("region: A ; L=[1,1,10]; O=[0,0,50]\nregion: B ; L=[10,0.5,0.5]; O=[0,0,50]\n");
  regManager.setDefaultHierarchy();
  testing::internal::CaptureStdout();
  regManager.consolidateRegionTree();
  regManager.regions[1].isActive = 0;
  EXPECT_EQ(regManager.checkOverlapping(regManager.regions[0], 0), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\"A\" intersects \"B\""), std::string::npos) << out;
}

TEST_F(RegionTree, AdaptToActiveChildren) {
  geomtest::importText(
      "region: P ; L=[1,1,1]; O=[0,0,100]; voxels=[2,2,2]; lAdaptiveSize=t\n"
      "region: A ; L=[2,2,2]; O=[1,0,100]\n"
      "region: B ; L=[2,2,2]; O=[40,0,100]\n");
  ASSERT_EQ(regManager.regions[3].setParent(2), 0);
  ASSERT_EQ(regManager.regions[4].setParent(2), 0);
  regManager.regions[4].isActive = 0;
  regManager.checkAdaptiveRegions();
  const brix::Region& p = regManager.regions[2];
  EXPECT_NEAR(p.bbox.L.x, 2, 1e-4);
  EXPECT_NEAR(p.bbox.L.y, 2, 1e-4);
  EXPECT_NEAR(p.hs.x, p.bbox.L.x / 2, 1e-6);
  EXPECT_TRUE(p.contains(regManager.regions[3]));
  EXPECT_NEAR(p.bbox.frame.O.z, 100, 1e-5);
  // A region without children keeps its size.
  const vec3dRT L = regManager.regions[3].bbox.L;
  regManager.regions[3].adaptToChildren();
  EXPECT_EQ(regManager.regions[3].bbox.L.x, L.x);
}

}  // namespace
