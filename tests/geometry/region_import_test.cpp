/*
 * Tests how region and field blocks are imported into the global region manager. Each fixture test
 * starts from geomtest::freshRegions, feeds block text to geomtest::importText, and reads the
 * result back by ID through brix::getRegion or by index in regManager.regions. The checks cover
 * the reset state, identifiers and UIDs, updates of the default phantom, frame construction,
 * materials, field boxes and scorer lists. They also cover the exit status and text of each import
 * error. regManager and flags such as lScore_LETd are globals shared by every test, so tests that
 * change them set them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "geometry/region_manager.h"
#include "geometry_test_support.h"

namespace {

using brix::regManager;
using brix::vec3dRT;

// Compares each component on its own with an absolute tolerance, so a failure names the component
// that differs.
void expectNearImported(const vec3dRT& a, const vec3dRT& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

class RegionImport : public ::testing::Test {
 protected:
  // Every test of the fixture starts from the default state of two regions, Room at index 0 and
  // Phantom at index 1, so the UIDs of new regions are known in advance.
  void SetUp() override { geomtest::freshRegions(); }
};

TEST_F(RegionImport, ResetBuildsTheRoomAndTheSlots) {
  // With false, the reset leaves only the room, as the size check shows.
  geomtest::freshRegions(false);
  ASSERT_EQ(regManager.regions.size(), 1u);
  const brix::Region& room = regManager.regions[0];
  EXPECT_EQ(room.ID, "Room");
  EXPECT_EQ(room.ireg, 0);
  EXPECT_EQ(room.parIdx, 255);
  expectNearImported(room.bbox.L, vec3dRT(1000, 1000, 1000));
  EXPECT_EQ(room.material, "vacuum");
  EXPECT_EQ(regManager.lastRegionID, "");
  // All three slot vectors hold 101 entries.
  EXPECT_EQ(regManager.regionSlots.size(), 101u);
  EXPECT_EQ(regManager.fieldSlots.size(), 101u);
  EXPECT_EQ(regManager.slotSaved.size(), 101u);
  // A second reset keeps the saved slots as they were.
  regManager.slotSaved[3] = true;
  regManager.regionSlots[3].push_back(brix::Region());
  regManager.reset();
  EXPECT_TRUE(regManager.slotSaved[3]);
  EXPECT_EQ(regManager.regionSlots[3].size(), 1u);
  // regManager outlives the test, so the saved slot is undone here; otherwise every later test
  // would inherit it.
  regManager.slotSaved[3] = false;
  regManager.regionSlots[3].clear();
}

TEST_F(RegionImport, DefaultPhantom) {
  ASSERT_EQ(regManager.regions.size(), 2u);
  const brix::Region& p = regManager.regions[1];
  EXPECT_EQ(p.ID, "Phantom");
  EXPECT_EQ(p.ireg, 1);
  EXPECT_EQ(p.material, "water");
  expectNearImported(p.bbox.L, vec3dRT(4, 4, 10));
  expectNearImported(p.bbox.pivot, vec3dRT(0.5f, 0.5f, 0));
  expectNearImported(p.bbox.frame.O, vec3dRT(0, 0, 0));
  expectNearImported(p.bbox.frame.l, vec3dRT(1, 0, 0));
  // With 41×41×100 voxels over a box of 4×4×10, the voxel sides hs are L/nn: 4/41 laterally and
  // 10/100 = 0.1 in z.
  EXPECT_EQ(p.nn.x, 41);
  EXPECT_EQ(p.nn.z, 100);
  EXPECT_FLOAT_EQ(p.hs.x, 4.f / 41.f);
  EXPECT_FLOAT_EQ(p.hs.z, 0.1f);
  EXPECT_EQ(p.mcsLateralStep, 0);
  EXPECT_FALSE(p.lWriteDensity);
  // The phantom carries two scorers: dose with output on, and energy deposit with output off.
  ASSERT_EQ(p.scorerManager.nScorers, 2);
  EXPECT_EQ(p.scorerManager.scorers[0].type, brix::doseScorer);
  EXPECT_EQ(p.scorerManager.scorers[0].ncomp, 0);
  EXPECT_TRUE(p.scorerManager.scorers[0].outputRequested);
  EXPECT_EQ(p.scorerManager.scorers[1].type, brix::eDepScorer);
  EXPECT_FALSE(p.scorerManager.scorers[1].outputRequested);
  EXPECT_EQ(regManager.lastRegionID, "");
}

TEST_F(RegionImport, IdentifiersOfOneLineAndMultiLineBlocks) {
  // Mixes a one-line region named by a number, a one-line field and a multi-line region< … region>
  // block with an explicit ID. The number 3 becomes Region_3 and field 0 becomes Field_0, which is
  // also listed in fields.
  geomtest::importText("region: 3 ; L=[1,1,1]\nfield: 0 ; O=[0,0,-20]\nregion<\nID = Target\nL=[1,2,3]\nregion>\n");
  EXPECT_NE(brix::getRegion("Region_3"), nullptr);
  EXPECT_NE(brix::getRegion("Target"), nullptr);
  ASSERT_NE(brix::getRegion("Field_0"), nullptr);
  ASSERT_EQ(regManager.fields.size(), 1u);
  EXPECT_EQ(regManager.fields[0].ID, "Field_0");
  EXPECT_EQ(regManager.fields[0].numericID, 0);
  EXPECT_FLOAT_EQ(regManager.fields[0].exitWindowPlane, 40);
  // lastRegionID names Field_0 even though the Target block comes later in the text.
  EXPECT_EQ(regManager.lastRegionID, "Field_0");
  // Each new region takes the next UID.
  EXPECT_EQ(brix::getRegion("Region_3")->ireg, 2);
  EXPECT_EQ(brix::getRegion("Target")->ireg, 3);
}

TEST_F(RegionImport, UpdateOfTheDefaultPhantom) {
  // sprayState is kept so the test can show that an update leaves it unchanged.
  const uint64_t spray = regManager.regions[1].sprayState;
  // The lower-case name matches the existing Phantom, so it is updated in place rather than added
  // (the count stays 2), and its ID takes the new spelling. The voxel counts stay 41×41×100, so
  // hs.z = 30/100 = 0.3. The score list turns on output for both scorers.
  geomtest::importText("region: phantom ; L=[10,10,30]; score=[dose,Edep]\n");
  ASSERT_EQ(regManager.regions.size(), 2u);
  const brix::Region& p = regManager.regions[1];
  EXPECT_EQ(p.ID, "phantom");
  EXPECT_EQ(p.sprayState, spray);
  expectNearImported(p.bbox.L, vec3dRT(10, 10, 30));
  EXPECT_FLOAT_EQ(p.hs.z, 0.3f);
  ASSERT_EQ(p.scorerManager.nScorers, 2);
  EXPECT_TRUE(p.scorerManager.scorers[0].outputRequested);
  EXPECT_TRUE(p.scorerManager.scorers[1].outputRequested);
  // A capitalised name matches again, and score=None removes every scorer.
  geomtest::importText("region: Phantom ; score=None\n");
  EXPECT_EQ(regManager.regions[1].scorerManager.nScorers, 0);
}

// Frames from the look-at, from-distance and basis forms, against independent computations.
TEST_F(RegionImport, FramesFromLookAtDistanceAndBasis) {
  // A builds its frame from look_at, and B adds from_distance. C has look_at and from_distance
  // with its origin at zero, and the origin stays there. D gives l and u, and E gives l and f.
  geomtest::importText(
      "region: A ; O=[1,2,3]; u=[0,1,0]; look_at=[4,2,7]\n"
      "region: B ; O=[0,0,10]; u=[0,1,0]; look_at=[0,0,0]; from_distance=50\n"
      "region: C ; O=[0,0,0]; u=[0,1,0]; look_at=[0,0,1]; from_distance=50\n"
      "region: D ; l=[1,1,0]; u=[0,1,0]\n"
      "region: E ; l=[0,0,2]; f=[1,0,1]\n");
  const brix::Region* a = brix::getRegion("A");
  // f = (3,0,4)/5; u stays (0,1,0); l = u x f.
  expectNearImported(a->bbox.frame.f, vec3dRT(0.6f, 0, 0.8f));
  expectNearImported(a->bbox.frame.u, vec3dRT(0, 1, 0));
  expectNearImported(a->bbox.frame.l, vec3dRT(0.8f, 0, -0.6f));
  const brix::Region* b = brix::getRegion("B");
  // B's origin is moved to 50 from look_at along the side where O lay, giving (0,0,50). f then
  // points back at look_at, (0,0,-1), and l = u×f = (0,1,0)×(0,0,-1) = (-1,0,0).
  expectNearImported(b->bbox.frame.O, vec3dRT(0, 0, 50));
  expectNearImported(b->bbox.frame.f, vec3dRT(0, 0, -1));
  expectNearImported(b->bbox.frame.l, vec3dRT(-1, 0, 0));
  expectNearImported(brix::getRegion("C")->bbox.frame.O, vec3dRT(0, 0, 0));
  const brix::Region* d = brix::getRegion("D");
  const float s = std::sqrt(0.5f);
  // D keeps l = (1,1,0)/√2 and turns u within the l–u plane until it is orthogonal to l, giving
  // (-s,s,0). Then f = l×u = (0,0,2s²) = (0,0,1).
  expectNearImported(d->bbox.frame.l, vec3dRT(s, s, 0));
  expectNearImported(d->bbox.frame.u, vec3dRT(-s, s, 0));
  expectNearImported(d->bbox.frame.f, vec3dRT(0, 0, 1));
  const brix::Region* e = brix::getRegion("E");
  // E keeps f = (1,0,1)/√2 and removes f's share from l: (0,0,1) − s·(s,0,s) = (-0.5,0,0.5), which
  // normalises to (-s,0,s). Then u = f×l = (0,-1,0).
  expectNearImported(e->bbox.frame.f, vec3dRT(s, 0, s));
  expectNearImported(e->bbox.frame.l, vec3dRT(-s, 0, s));
  expectNearImported(e->bbox.frame.u, vec3dRT(0, -1, 0));
  // Each frame is right-handed and orthonormal.
  for (const brix::Region* r : {a, b, d, e}) {
    const vec3dRT c = brix::cross(r->bbox.frame.l, r->bbox.frame.u);
    expectNearImported(c, r->bbox.frame.f);
  }
}

TEST_F(RegionImport, MaterialStepLimitRescaleFieldAndLateralDefault) {
  // Covers an HU material with spaces added, a step limit, rescaling before voxelisation, a
  // material name with padding, and two fields, one with filters.
  geomtest::importText(
      "region: H ; material=HU+300; maxStepSize=500; voxels=[19,41,100]\n"
      "region: R ; L=[1,2,3]; rescale=[2,2,2]; voxels=[2,2,2]\n"
      "region: W ; material= water ; voxels=[20,20,20]\n"
      "field: 1 ; exitWindowPlane=20\n"
      "field: 2 ; exitWindowPlane=50; filters=[wedge, rifi]\n");
  const brix::Region* h = brix::getRegion("H");
  EXPECT_TRUE(h->hasHU);
  EXPECT_EQ(h->Imat[0], 300);
  // "HU+300" is stored with a space as "HU +300", and the value 300 is kept in Imat[0] with hasHU
  // set.
  EXPECT_EQ(h->material, "HU +300");
  // The requested 500 is not stored; maxStepSize takes userStepMaxLimiter and the limited flag is
  // set.
  EXPECT_EQ(h->maxStepSize, brix::userStepMaxLimiter);
  EXPECT_TRUE(h->maxStepSizeLimited);
  EXPECT_EQ(h->mcsLateralStep, 1);
  const brix::Region* r = brix::getRegion("R");
  // rescale multiplies L=[1,2,3] by 2 to give (2,4,6), and two voxels per side give hs = (1,2,3).
  expectNearImported(r->bbox.L, vec3dRT(2, 4, 6));
  expectNearImported(r->hs, vec3dRT(1, 2, 3));
  const brix::Region* w = brix::getRegion("W");
  EXPECT_FALSE(w->hasHU);
  // The spaces around the material name are removed.
  EXPECT_EQ(w->material, "water");
  EXPECT_EQ(w->mcsLateralStep, 0);
  const brix::Region* f1 = brix::getRegion("Field_1");
  EXPECT_FLOAT_EQ(f1->bbox.L.z, 30);
  // The field boxes differ in depth, yet pivot.z × L.z is 10 for both: 1/3 of 30 and 0.2 of 50.
  EXPECT_FLOAT_EQ(f1->bbox.pivot.z, 1.f / 3.f);
  const brix::Region* f2 = brix::getRegion("Field_2");
  EXPECT_FLOAT_EQ(f2->bbox.L.z, 50);
  EXPECT_FLOAT_EQ(f2->bbox.pivot.z, 0.2f);
  ASSERT_EQ(regManager.fields.size(), 2u);
  EXPECT_EQ(regManager.fields[1].filterNames.size(), 2u);
}

TEST_F(RegionImport, ScorerLists) {
  // Importing scorers sets these global flags, so they are cleared before the import and again at
  // the end.
  brix::lScore_LETd = false;
  brix::lScoringij = false;
  // Edep appears only in scoreij, yet it is added as a scorer with ij scoring and ij output on.
  geomtest::importText("region: S ; score=[track, LETd, RBE, spectra]; scoreij=[Edep]\n");
  const brix::RegionScorerManager& m = brix::getRegion("S")->scorerManager;
  EXPECT_EQ(m.findScorer(brix::trackScorer), 0);
  EXPECT_EQ(m.scorers[1].ncomp, 2);
  EXPECT_TRUE(brix::lScore_LETd);
  EXPECT_EQ(m.requestedRBE, 1);
  EXPECT_EQ(m.scorers[m.findScorer(brix::spectraScorer)].ncomp, 100);
  const int edep = m.findScorer(brix::eDepScorer);
  EXPECT_TRUE(m.scorers[edep].scoreij);
  EXPECT_TRUE(m.scorers[edep].ijoutputRequested);
  EXPECT_TRUE(brix::lScoringij);
  EXPECT_EQ(m.activeScorerMask, 3);
  brix::lScore_LETd = false;
  brix::lScoringij = false;
}

// Every error of a region block prints its text naming the block and ends the run with status 1.
TEST(RegionImportErrors, EachCodePrintsItsTextAndStops) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"region: two words ; L=[1,1,1]\n", "starting at line 1.*Instead I've found:  two words"},
      {"region<\nL=[1,1,1]\nregion>\n", "must be explicitly declared as ID"},
      {"region: P ; l=[1,0,0]; u=[1,1e-6,0]\n", "Region ID = P .*parallel.*left vector: .*up   vector: "},
      {"region: P ; L=[1,0,1]\n", "Extent \\(sides of bounding box\\) must be list of positive values"},
      {"region: P ; rescale=[1,0,1]\n", "Rescale parameter must be list of positive values"},
      {"region: P ; look_at=[1,1,1]\n", "look_at point and u vector must be explicitly defined"},
      {"region: P ; from_distance=4; u=[0,1,0]\n", "from_distance requires definition of look_at"},
      {"region: P ; O=[1,1,1]; look_at=[1,1,1]; u=[0,1,0]\n", "almost\\) coincident.*look_at = "},
      {"region: P ; L=[1,1]\n", "Offending definition for parameter: L"},
      {"region: P ; L=[1,1,1]; L=[2,2,2]\n", "Offending definition for parameter: L"},
      {"region: P ; CTscan=a.mhd; voxels=[2,2,2]\n", "Conflicting"},
      {"region: P ; u=[0,1,0]; look_at=[0,0,5]; l=[1,0,0]\n", "l, u and f vectors were specified.*NB: f was"},
      {"region: P ; f=[0,0,1]\n", "Only front vector was specified."},
      {"region: P ; material=HU12a\n", "Syntax for single value HU material.*Instead I've found: HU12a"},
      {"region: P ; material=HU+40000\n", "Syntax for single value HU material.*Instead I've found: HU\\+40000"},
      {"region: ../out ; L=[1,1,1]\n", "Region ID = \\.\\./out .*may not hold"},
      {"region<\nID = a/b\nregion>\n", "Region ID = a/b .*may not hold"},
      {"field: 4294967297 ; L=[1,1,1]\n",
       "Region ID = Field_4294967297 .*A field number must lie within -2147483648 and 2147483647"},
      {"region: P ; ImatMap=[a]\n", "correct syntax for importing a voxelised map of materials"},
      {"region: P ; ImatMap=[/nonexistent/m.mhd, b.txt]\n", "mapFile  /nonexistent/m.mhd not found!"},
      {"region: P ; score=[None, dose]\n", "dummy scorer None is mutually exclusive"},
      {"region: P ; score=[dose-to-water]\n", "dose-to-water scorer can be requested only if CTscan"},
      {"region: P ; score=[dosis]\n", "scorer 'dosis' not defined.*available scorers"},
      {"region: P ; Lx=4\n", "Unknown parameters were found"},
      {"region: P ; CTscan=/nonexistent/ct.mhd\n", "Could not import the requested CT scan"},
  };
  for (const auto& c : cases) {
    // Names the input of a failing case in the failure output.
    SCOPED_TRACE(c.text);
    EXPECT_EXIT(
        {
          geomtest::freshRegions();
          geomtest::importText(c.text);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
  // A name definition in an update block is an unknown parameter.
  EXPECT_EXIT(
      {
        geomtest::freshRegions();
        geomtest::importText("region: PHANTOM ; name=head\n");
      },
      ::testing::ExitedWithCode(1), "Unknown parameters were found");
}

// No fixture here, so the test resets the regions itself at the start and at the end. After Room
// (0) and Phantom (1), i = 2..254 adds 253 regions, which fills UIDs up to 254 and makes 255
// regions.
TEST(RegionImportErrors, The255thRegionIsRefused) {
  geomtest::freshRegions();
  std::string text;
  for (int i = 2; i < 255; ++i) text += "region: R" + std::to_string(i) + " ; L=[1,1,1]\n";
  geomtest::importText(text);
  EXPECT_EQ(regManager.regions.size(), 255u);
  EXPECT_EQ(regManager.regions.back().ireg, 254);
  // One more region makes the requested count 256, so both import and copyRegion refuse it.
  EXPECT_EXIT(geomtest::importText("region: Extra ; L=[1,1,1]\n"), ::testing::ExitedWithCode(1),
              "Number of requested regions: 256.*Max number of available regions: 255");
  EXPECT_EXIT(regManager.copyRegion("Extra", "Phantom"), ::testing::ExitedWithCode(1), "Max number of available");
  geomtest::freshRegions();
}

}  // namespace
