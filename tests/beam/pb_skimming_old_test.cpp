// The older ROI-driven skimmer on a small water grid: domain entry, depth tracing, energy choice from the
// machine table, the skimming passes, the point files and the sort.
#include "beam/pb_skimming_old.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "beam/beam_test_support.h"
#include "beam/machine.h"
#include "beam/pb_skimming.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "geometry/roi.h"
#include "support/temp_dir.h"

using namespace brix;

namespace {

// A grid of 4 x 4 x 10 voxels of 1 cm: x and y from -2 to 2, z from 0 to 10, density 1 (or 2 from z = 5).
// The target (ROI bit 1) fills x, y in [-1, 1] at z in [5, 7]. Machine rows: Bragg peaks 2, 4, 5.4, 6.6, 8
// and 10 cm. One field whose origin lies 10 cm upstream of the grid, beams along +z.
class OldSkimmer : public ::testing::Test {
 protected:
  void SetUp() override {
    disableOutputColoring();
    nz[0] = nz[1] = 4;
    nz[2] = 10;
    hs[0] = hs[1] = hs[2] = 1;
    for (int i = 0; i <= 4; ++i) xs[i] = ys[i] = float(i - 2);
    for (int k = 0; k <= 10; ++k) zs[k] = float(k);
    x = xs;
    y = ys;
    z = zs;
    density(1, 1);
    ROIskim.resize(4, 4, 10);
    for (int k = 0; k < 10; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) ROIskim(i, j, k) = (i >= 1 && i <= 2 && j >= 1 && j <= 2 && (k == 5 || k == 6)) ? 1 : 0;
    machine = Machine();
    const double bp[] = {2, 4, 5.4, 6.6, 8, 10};
    for (int r = 0; r < 6; ++r) machine.add(50 + 10 * r, 1.0 - 0.1 * r, bp[r], 50 + 10 * r, false);
    saved = {lScanGrid, lPBRoiSelect, scanGridLx, scanGridLy, scanGridDx, scanGridDy, ptvMask};
    fx = std::make_unique<beamtest::FieldsFixture>("field: 1 ; O=[0,0,-10]; L=[10,10,1]\n");
    PencilBeam m;
    m.lMaster = true;
    m.fieldID = "Field_1";
    pbmasters = {m};
    roi.bit = 1;
    roi.ID = 1;
    Rois = {&roi};
    ptvMask = 1;
    penbeams.clear();
  }
  void TearDown() override {
    std::tie(lScanGrid, lPBRoiSelect, scanGridLx, scanGridLy, scanGridDx, scanGridDy, ptvMask) = saved;
    Rois.clear();
    penbeams.clear();
    pbmasters.clear();
    machine = Machine();
    x = y = z = nullptr;
  }
  void density(float below5, float from5) {
    rho.resize(4, 4, 10);
    for (int k = 0; k < 10; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) rho(i, j, k) = k < 5 ? below5 : from5;
  }
  static Ray ray(vec3dRT p, vec3dRT v) {
    Ray r = blankRay();
    r.x = p;
    r.v = v;
    return r;
  }
  float xs[5], ys[5], zs[11];
  Roi roi;
  std::unique_ptr<beamtest::FieldsFixture> fx;
  std::tuple<bool, bool, double, double, double, double, int> saved;
};

}  // namespace

TEST_F(OldSkimmer, EntersTheGridFromOutsideOnly) {
  Ray r = ray({0.5f, -0.5f, -3}, {0, 0, 1});
  ASSERT_TRUE(enterDomain_new(r));
  EXPECT_FLOAT_EQ(r.x.z, 0);
  EXPECT_EQ(r.currvxl.x, 2);
  EXPECT_EQ(r.currvxl.y, 1);
  EXPECT_EQ(r.currvxl.z, 0);
  Ray inside = ray({0.5f, 0.5f, 3}, {0, 0, 1});
  EXPECT_FALSE(enterDomain_new(inside)) << "a start inside the box has a negative entry parameter";
  EXPECT_FLOAT_EQ(inside.x.z, 3);
  Ray miss = ray({5, 0, -3}, {0, 0, 1});
  EXPECT_FALSE(enterDomain_new(miss));
  Ray away = ray({0, 0, -3}, {0, 0, -1});
  EXPECT_FALSE(enterDomain_new(away));
  // A point on the high faces belongs to the last voxel; bounds count as inside.
  Ray corner = ray({2, 2, 10}, {0, 0, 1});
  ASSERT_TRUE(isInsideDomain(corner));
  EXPECT_EQ(corner.currvxl.x, 3);
  EXPECT_EQ(corner.currvxl.y, 3);
  EXPECT_EQ(corner.currvxl.z, 9);
  Ray out = ray({2.01f, 0, 5}, {0, 0, 1});
  EXPECT_FALSE(isInsideDomain(out));
}

TEST_F(OldSkimmer, TracesTheWaterEquivalentDepthOfTheTarget) {
  struct Case {
    float below5, from5;
    double dmin, dmax;
  };
  // Target voxels at z 5-6 and 6-7: midpoints at 5.5 and 6.5 cm; with density 2 beyond 5 cm, 5 + 1 and
  // 5 + 2 + 1 g/cm2.
  for (const Case& c : {Case{1, 1, 5.5, 6.5}, Case{1, 2, 6, 8}, Case{0.5, 1, 3, 4}}) {
    density(c.below5, c.from5);
    Ray r = ray({-0.5f, 0.5f, -3}, {0, 0, 1});
    ASSERT_TRUE(enterDomain_new(r));
    double dmin = 1e10, dmax = 0;
    tracePB_minmaxRange(r, dmin, dmax, 1);
    EXPECT_NEAR(dmin, c.dmin, 1e-5) << c.from5;
    EXPECT_NEAR(dmax, c.dmax, 1e-5) << c.from5;
  }
  // A line that misses the target leaves the range alone.
  Ray side = ray({-1.5f, 0.5f, -3}, {0, 0, 1});
  ASSERT_TRUE(enterDomain_new(side));
  double dmin = 1e10, dmax = 0;
  tracePB_minmaxRange(side, dmin, dmax, 1);
  EXPECT_EQ(dmin, 1e10);
  EXPECT_EQ(dmax, 0);
  // An oblique line through voxel corners meets one target voxel (x 0..1, z 5..6) with a chord of sqrt(2),
  // after 1.6 sqrt(2) cm at density 0.5.
  Ray slant = ray({-1.6f, 0.5f, 3.4f}, {0.70710678f, 0, 0.70710678f});
  ASSERT_TRUE(isInsideDomain(slant));
  dmin = 1e10, dmax = 0;
  tracePB_minmaxRange(slant, dmin, dmax, 1);
  EXPECT_NEAR(dmin, 0.8 * std::sqrt(2.0) + std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(dmax, dmin, 1e-9);
}

TEST_F(OldSkimmer, ChoosesTheRowsWhoseBraggPeakIsNearestTheTargetDepth) {
  Ray r = ray({0.5f, 0.5f, -3}, {0, 0, 1});
  ASSERT_TRUE(enterDomain_new(r));
  pbFWHMx = 2;
  pbFWHMy = 1;
  PencilBeam b = pbmasters.front();
  npblinepb = 0;
  pbID = 0;
  tracePB(b, r, 1);
  pbFWHMx = pbFWHMy = 0;
  ASSERT_EQ(penbeams.size(), 2u);
  EXPECT_EQ(npblinepb, 2);
  EXPECT_EQ(penbeams[0].Eidx, 2);  // 5.5 cm: nearest 5.4
  EXPECT_EQ(penbeams[1].Eidx, 3);  // 6.5 cm: nearest 6.6
  EXPECT_EQ(penbeams[0].T, 70);
  EXPECT_FLOAT_EQ(penbeams[0].FWHMx, 0.8f);
  EXPECT_FLOAT_EQ(penbeams[0].FWHMy, 0.4f);
  EXPECT_EQ(penbeams[1].ID, "2");
  // A target deeper than the deepest Bragg peak gets no beam.
  machine = Machine();
  machine.add(50, 1, 2, 50, false);
  machine.add(60, 1, 5, 60, false);
  penbeams.clear();
  Ray again = ray({0.5f, 0.5f, -3}, {0, 0, 1});
  ASSERT_TRUE(enterDomain_new(again));
  tracePB(b, again, 1);
  EXPECT_TRUE(penbeams.empty());
}

TEST_F(OldSkimmer, SkimsTheTargetWithTheMachineEnergies) {
  lScanGrid = true;
  scanGridLx = scanGridLy = 100;
  scanGridDx = scanGridDy = -1;  // 1 cm spacing
  lPBRoiSelect = true;
  testing::internal::CaptureStdout();
  pbskimming_old();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ROI range min,max = 5.5,6.5 cm"), std::string::npos) << out;
  EXPECT_NE(out.find("Machine Energy numbers = 2,3"), std::string::npos) << out;
  // Spots at -2..2 on each axis, those over the target (|X|, |Y| <= 1 ... but on the voxel faces) carry rows
  // 2 and 3 only.
  ASSERT_FALSE(penbeams.empty());
  std::set<int> rows;
  for (const PencilBeam& b : penbeams) {
    rows.insert(b.Eidx);
    EXPECT_LE(std::fabs(b.P.x), 1.0f);
    EXPECT_LE(std::fabs(b.P.y), 1.0f);
    EXPECT_EQ(b.ifield, 0);
  }
  EXPECT_EQ(rows, (std::set<int>{2, 3}));
  // Without the ROI selection every spot that enters the grid gets every machine energy.
  penbeams.clear();
  lPBRoiSelect = false;
  testing::internal::CaptureStdout();
  pbskimming_old();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(penbeams.size() % 6, 0u);
  EXPECT_GT(penbeams.size(), 6u);
  // The beams sorted by energy row, highest first, each row keeping its spot order.
  sortPB();
  for (std::size_t i = 1; i < penbeams.size(); ++i) {
    EXPECT_GE(penbeams[i - 1].Eidx, penbeams[i].Eidx);
    if (penbeams[i - 1].Eidx == penbeams[i].Eidx) {
      EXPECT_LT(std::stoi(penbeams[i - 1].ID), std::stoi(penbeams[i].ID));
    }
  }
}

TEST_F(OldSkimmer, WritesItsPointFiles) {
  brixtest::TempDir tmp;
  const std::string savedDir = outputDir;
  outputDir = tmp.str();
  PencilBeam b = pbmasters.front();
  b.ifield = 0;
  b.P = vec3dRT(1.5f, -0.5f, 0);
  penbeams = {b};
  castPTVShadow();
  writeControlPoints();
  Ray r = ray({0.5f, 0.5f, -3}, {0, 0, 1});
  testing::internal::CaptureStdout();
  const bool entered = enterDomain_new_debug(r);
  const std::string out = testing::internal::GetCapturedStdout();
  outputDir = savedDir;
  EXPECT_TRUE(entered);
  EXPECT_FLOAT_EQ(r.x.z, 0);
  EXPECT_NE(out.find("nfound l1 l2 : 2 3 13"), std::string::npos) << out;
  EXPECT_EQ(vec3dRT::outMode, 3);
  EXPECT_EQ(brixtest::readFile(tmp.file("line.txt")), "0.5 0.5 -3\n0.5 0.5 0\n0.5 0.5 10\n");
  EXPECT_EQ(brixtest::readFile(tmp.file("bbox.txt")).substr(0, 36), "# sp 'bbox.txt' w lp\n-2 -2 0\n2 -2 0\n");
  const std::string shadow = brixtest::readFile(tmp.file("PTVShadow00.txt"));
  EXPECT_EQ(std::count(shadow.begin(), shadow.end(), '\n'), 8) << "eight target voxels";
  EXPECT_NE(shadow.find("-0.5 -0.5\n"), std::string::npos) << shadow;
  EXPECT_EQ(brixtest::readFile(tmp.file("ControlPoints00.txt")), "1.5 -0.5 0 1.5 -0.5\n");
}

TEST_F(OldSkimmer, NeedsAMachineTableAndAMaster) {
  machine = Machine();
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        pbskimming_old();
      },
      ::testing::ExitedWithCode(1), "needs a machine energy table");
  machine.add(50, 1, 2, 50, false);
  pbmasters.clear();
  EXPECT_EXIT(pbskimming_old(), ::testing::ExitedWithCode(1), "Error: pbmaster not found for field ID = Field_1");
}
