// The region-of-interest set-up: old-style shapes labelled on a voxel grid (closed-form voxel counts), the
// target and organ ROIs on the Phantom grid with their masks, doses and row maps, and the stops on bad
// input (unknown shape, missing size or limit, no Phantom, a ROI file to optimise against, which nothing
// can read); a ROI file that a run does not use is left unread with a warning.
#include "setup/roi_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "core/colors.h"
#include "core/input_files.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "geometry/roi.h"
#include "input/parsed_block.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;

// Voxel counts of shapes on a 10 x 10 x 10 grid of 1 cm voxels (centres at +-0.5, +-1.5, ... cm from the
// grid centre), counted by hand from those centres.
TEST(RoiShapes, VoxelCountsOfEachShape) {
  struct Case {
    const char* what;
    RoiShape shape;
    long long voxels;
  };
  const Case cases[] = {
      {"box 4 x 2 x 6", {kRoiBox, {4, 2, 6}, {0, 0, 0}}, 4 * 2 * 6},
      {"box shifted by 4 cm along x: cut by the grid edge at 5 cm", {kRoiBox, {4, 2, 6}, {4, 0, 0}}, 3 * 2 * 6},
      {"box 3 x 3 x 3: centres at +-1.5 lie on its faces and belong", {kRoiBox, {3, 3, 3}, {0, 0, 0}}, 4 * 4 * 4},
      {"sphere r 1.5: only the 8 centres at (+-0.5)^3 (|c| = 0.87; next 1.66)", {kRoiSphere, {1.5f, 0, 0}, {0, 0, 0}}, 8},
      {"sphere r 2: adds the 24 centres at |c| = 1.66", {kRoiSphere, {2, 0, 0}, {0, 0, 0}}, 32},
      {"cylinder r 1 length 2: 4 columns x 2 layers", {kRoiCylinder, {1, 2, 0}, {0, 0, 0}}, 8},
      {"cylinder r 1.6 length 4: 12 columns (r 0.71, 1.58) x 4 layers", {kRoiCylinder, {1.6f, 4, 0}, {0, 0, 0}}, 48},
      {"box entirely outside the grid", {kRoiBox, {1, 1, 1}, {0, 0, 20}}, 0},
  };
  for (const Case& c : cases) {
    Arr3d<int> labels;
    labels.resize(10, 10, 10);
    std::fill(labels.data, labels.data + labels.N, 1);  // bits of others stay
    const long long n = labelRoiShape(labels, c.shape, 4, vec3dRT(1, 1, 1));
    EXPECT_EQ(n, c.voxels) << c.what;
    long long marked = 0;
    for (int64_t v = 0; v < labels.N; ++v) {
      marked += (labels.data[v] & 4) != 0;
      EXPECT_TRUE(labels.data[v] & 1) << c.what;
    }
    EXPECT_EQ(marked, c.voxels) << c.what;
  }
  // Where the shifted box lies: x in [2, 6] holds the centres 2.5, 3.5, 4.5 cm (i = 7, 8, 9); y the
  // centres +-0.5 (j = 4, 5); z the centres -2.5 .. 2.5 (k = 2..7).
  Arr3d<int> labels;
  labels.resize(10, 10, 10);
  std::fill(labels.data, labels.data + labels.N, 0);
  labelRoiShape(labels, {kRoiBox, {4, 2, 6}, {4, 0, 0}}, 2, vec3dRT(1, 1, 1));
  EXPECT_EQ(labels.data[labels.index(7, 4, 2)], 2);
  EXPECT_EQ(labels.data[labels.index(9, 5, 7)], 2);
  EXPECT_EQ(labels.data[labels.index(6, 4, 4)], 0);
  EXPECT_EQ(labels.data[labels.index(8, 3, 4)], 0);
}

class RoiSetup : public regiontest::RegionTableTest {
 protected:
  void SetUp() override {
    regiontest::RegionTableTest::SetUp();
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    lloadROI = false;
    lOptimizeOnly = false;
    ROIfname = "none";
    lOldROIDefinitionFound = true;
    roiType = 0;
    roiP1 = roiP2 = roiP3 = 0;
    roiOffx = roiOffy = roiOffz = 0;
    doseLevel = 2;
    gBRIX.init("brix", "", 1, 0);
  }
  void TearDown() override {
    gBRIX.init("brix", "", 1, 0);
    Rois.clear();
    ROI.resize(0, 0, 0);
    regiontest::RegionTableTest::TearDown();
  }
  // A water phantom of 6 x 2 x 10 cm in 1 x 1 x 0.5 cm voxels.
  void addPhantom() {
    regiontest::BoxSpec b;
    b.id = "Phantom";
    b.L = {6, 2, 10};
    b.nn = {6, 2, 20};
    add(b);
  }
  void setup(const std::string& input) {
    gBRIX.init("brix", input, 1, 0);
    ::testing::internal::CaptureStdout();
    setupROIs();
    log = ::testing::internal::GetCapturedStdout();
  }
  std::string log;
};

TEST_F(RoiSetup, TargetAndOrganOnThePhantomGrid) {
  addPhantom();
  // PTV: 2 x 2 x 3 cm box 1 cm left of the axis, 1.5 cm beyond the centre in depth; OAR: 1.8 x 2 x 3 cm
  // box on the axis, overlapping the target's right column.
  roiType = kRoiBox;
  roiP1 = 2, roiP2 = 2, roiP3 = 3;
  roiOffx = -1, roiOffz = 1.5f;
  setup("oarType = 1\noarP1 = 1.8\noarP2 = 2\noarP3 = 3\noarOffz = 1.5\noarMaxDose = 0.8\n");
  ASSERT_EQ(ROI.N, 6 * 2 * 20);
  ASSERT_EQ(Rois.size(), 2u);
  EXPECT_EQ(Rois[0]->name, "PTV");
  EXPECT_EQ(Rois[0]->bit, 2);
  EXPECT_FLOAT_EQ(Rois[0]->plannedDose, 2);
  EXPECT_EQ(Rois[1]->name, "OAR");
  EXPECT_EQ(Rois[1]->bit, 4);
  EXPECT_FLOAT_EQ(Rois[1]->maxDose, 0.8f);
  EXPECT_EQ(ptvMask, 2);
  EXPECT_EQ(oarMask, 4);
  // Voxel centres along x: -2.5 .. 2.5; along z from the centre: -4.75 .. 4.75 in 0.5 steps.
  // PTV: x in [-2, 0] -> i = 1, 2; z in [0, 3] -> k = 10..15 (centres 0.25 .. 2.75); OAR: x in [-0.9, 0.9] ->
  // i = 2, 3; same k.
  EXPECT_EQ(Rois[0]->numVoxels, 2 * 2 * 6);
  EXPECT_EQ(Rois[1]->numVoxels, 2 * 2 * 6);
  EXPECT_EQ(ROI.data[ROI.index(1, 0, 10)], 2);
  EXPECT_EQ(ROI.data[ROI.index(2, 1, 15)], 2 | 4);
  EXPECT_EQ(ROI.data[ROI.index(3, 0, 12)], 4);
  EXPECT_EQ(ROI.data[ROI.index(1, 0, 9)], 0);
  EXPECT_EQ(ROI.data[ROI.index(0, 0, 12)], 0);
  // Row maps: PTV and OAR rows numbered in voxel order.
  EXPECT_EQ(nptv, 24);
  EXPECT_EQ(noar, 24);
  EXPECT_EQ(CT2PTVIdx[std::size_t(ROI.index(1, 0, 10))], 0);
  EXPECT_EQ(CT2PTVIdx[std::size_t(ROI.index(2, 0, 10))], 1);
  EXPECT_EQ(CT2OARIdx[std::size_t(ROI.index(2, 0, 10))], 0);
  EXPECT_EQ(CT2OARIdx[std::size_t(ROI.index(1, 0, 10))], -1);
  EXPECT_NE(log.find("ROI PTV (ID 1): box"), std::string::npos) << log;

  // Set up again without an organ: the earlier ROIs are gone.
  setup("");
  ASSERT_EQ(Rois.size(), 1u);
  EXPECT_EQ(oarMask, 0);
  EXPECT_EQ(noar, 0);
}

TEST_F(RoiSetup, NothingAskedGivesNoRois) {
  // roiType 0 (no shape) with a phantom, and a mode's default shape without a phantom or a keyword.
  addPhantom();
  setup("");
  EXPECT_TRUE(Rois.empty());
  EXPECT_EQ(ROI.N, 0);
  regManager.regions.resize(1);
  roiType = kRoiSphere;
  roiP1 = 3;
  lOldROIDefinitionFound = false;
  setup("");
  EXPECT_TRUE(Rois.empty());
  EXPECT_EQ(ptvMask, 0);
}

// A run that uses no region of interest leaves a named ROI file unread, says so, and sets up the shapes.
TEST_F(RoiSetup, RoiFileOfARunThatUsesNoneIsLeftUnreadWithAWarning) {
  addPhantom();
  lOptimizeOnly = false;
  lloadROI = true;
  ROIfname = "in/plan_rois.txt";
  roiType = kRoiBox;
  roiP1 = roiP2 = roiP3 = 1;
  ::testing::internal::CaptureStderr();
  setup("");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: the region-of-interest file 'in/plan_rois.txt' (key ROIfname) is not read"),
            std::string::npos)
      << err;
  ASSERT_EQ(Rois.size(), 1u);
  EXPECT_EQ(Rois[0]->name, "PTV");
}

TEST_F(RoiSetup, BadInputStopsNamingWhatIsWrong) {
  struct Case {
    const char* what;
    int type;
    float p2;
    bool phantom;
    bool file;
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"unknown shape", 7, 1, true, false, "", "roiType = 7 is not a shape: use 0 \\(none\\), 1 \\(box\\)"},
      {"box without its y side", kRoiBox, 0, true, false, "", "roiType = 1 \\(box\\) needs roiP2 > 0 \\[cm\\], got 0"},
      {"organ without sizes", kRoiNone, 1, true, false, "oarType = 2\noarMaxDose = 1", "oarType = 2 \\(sphere\\) needs oarP1 > 0"},
      {"organ without limit", kRoiNone, 1, true, false, "oarType = 2\noarP1 = 1", "needs its dose limit: oarMaxDose > 0"},
      {"target without phantom", kRoiBox, 1, false, false, "", "defines no region Phantom"},
      {"ROI file to optimise against", kRoiBox, 1, true, true, "", "cannot load the region-of-interest file 'in/plan_rois.txt' \\(keyword ROIfname\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          if (c.phantom) addPhantom();
          roiType = c.type;
          roiP1 = roiP3 = 1;
          roiP2 = c.p2;
          lloadROI = c.file;
          lOptimizeOnly = c.file;  // the only run that uses regions of interest
          ROIfname = "in/plan_rois.txt";
          gBRIX.init("brix", c.input, 1, 0);
          setupROIs();
        },
        ExitedWithCode(1), c.message);
  }
}

}  // namespace
}  // namespace brix
