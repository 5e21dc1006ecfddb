// The straight-line debug mode of the batch tracking, on a small legacy grid: each pencil beam draws a
// line along z from the voxel of its first primary, weighted by its fluence.
#include "tracking/batch_tracking.h"

#include <gtest/gtest.h>

#include <numeric>

#include "beam/pencil_beams.h"
#include "beam/primary_lists.h"
#include "core/debug_settings.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"

using namespace brix;

namespace {

struct StraightLineModeFixture : ::testing::Test {
  StraightLineModeFixture() {
    savedMode = trackingDebugMode;
    Dose.resize(4, 3, 6);
    dosePB = Arr3d<double>();
    penbeams.assign(3, PencilBeam{});
    penbeams[0].N = 2;
    penbeams[1].N = 10;
    penbeams[2].N = 5;
    // Beam 0: primaries 0 and 1 (first at voxel (1, 2, 3)); beam 2: primary 2 at (3, 0, 0); beam 1 has none
    // in this batch.
    primaryList.assign(3, blankRay());
    primaryList[0].jpb = 0, primaryList[0].currvxl = ui3ds{1, 2, 3};
    primaryList[1].jpb = 0, primaryList[1].currvxl = ui3ds{0, 0, 0};
    primaryList[2].jpb = 2, primaryList[2].currvxl = ui3ds{3, 0, 0};
    ::testing::internal::CaptureStdout();
  }
  ~StraightLineModeFixture() override {
    ::testing::internal::GetCapturedStdout();
    trackingDebugMode = savedMode;
    lScoringij = false;
    penbeams.clear();
    primaryList.clear();
    pbstart.clear();
    Dose = Arr3d<double>();
    dosePB = Arr3d<double>();
  }
  int savedMode = 0;
};

using StraightLineMode = StraightLineModeFixture;

}  // namespace

TEST_F(StraightLineMode, PencilBeamStartsAreTheFirstPrimaryOfEachBeam) {
  fillPencilBeamStarts(primaryList, 4);
  ASSERT_EQ(pbstart.size(), 4u);
  EXPECT_EQ(pbstart[0], 0u);
  EXPECT_EQ(pbstart[1], kNoPencilBeamStart);
  EXPECT_EQ(pbstart[2], 2u);
  EXPECT_EQ(pbstart[3], kNoPencilBeamStart);
}

TEST_F(StraightLineMode, Mode2DrawsEachBeamsIndexAlongZTimesItsFluence) {
  trackingDebugMode = 2;
  Dose(0, 0, 0) = 99;  // reset by the mode
  trackPencilBeams_debugMode();
  const std::string banner = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  EXPECT_NE(banner.find("\t\t Tracking PBs in debug mode!\t   \n"), std::string::npos) << banner;
  EXPECT_NE(banner.find("\t\t 2) score Dose in each voxel using 1-based PBindex\n"), std::string::npos);
  EXPECT_EQ(nraytot, 3u);
  // Beam 0 (index 1, fluence 2) from (1, 2, 3) to the end of z; beam 2 (index 3, fluence 5) from (3, 0, 0).
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Dose(1, 2, k), k >= 3 ? 2.0 : 0.0) << k;
    EXPECT_EQ(Dose(3, 0, k), 15.0) << k;
  }
  const double total = std::accumulate(Dose.data, Dose.data + Dose.N, 0.0);
  EXPECT_EQ(total, 3 * 2.0 + 6 * 15.0) << "nothing outside the two lines";
  // dosePB holds the last beam's line.
  EXPECT_EQ(dosePB(3, 0, 5), 3.0);
  EXPECT_EQ(dosePB(1, 2, 5), 0.0);
}

TEST_F(StraightLineMode, OtherModesDrawOnesAndInfluenceMatrixRunsLeaveTheDoseAlone) {
  trackingDebugMode = 1;
  trackPencilBeams_debugMode();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\t\t 2) score Dose with 1 in each voxel\n"),
            std::string::npos);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Dose(1, 2, 5), 2.0);
  EXPECT_EQ(Dose(3, 0, 0), 5.0);
  lScoringij = true;
  trackPencilBeams_debugMode();
  EXPECT_EQ(std::accumulate(Dose.data, Dose.data + Dose.N, 0.0), 0.0);
  EXPECT_EQ(dosePB(3, 0, 2), 1.0);
  // A first primary outside the grid draws nothing (and reads nothing out of bounds).
  lScoringij = false;
  primaryList[2].currvxl = ui3ds{4, 0, 0};
  trackPencilBeams_debugMode();
  EXPECT_EQ(std::accumulate(Dose.data, Dose.data + Dose.N, 0.0), 3 * 2.0);
}
