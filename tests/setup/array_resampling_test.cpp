/*
 * Tests the resampling of the phantom grid. resampledGrid computes new voxel counts and spacings
 * from target spacings while keeping each axis's extent. resampleArrays rebuilds the global CT,
 * density, ROI, energy and dose arrays on the new grid and recounts ROI voxels. The second test
 * fills the shared globals (counts, spacings, origin, arrays and ROI list) before the call, and it
 * clears Rois afterwards.
 */
#include "setup/array_resampling.h"

#include <gtest/gtest.h>

#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/thread_locks.h"
#include "geometry/roi.h"

namespace {

TEST(ArrayResampling, NewCountsKeepTheExtent) {
  const int n[3] = {41, 10, 7};
  const float h[3] = {0.1f, 0.2f, 0.3f}, r[3] = {0.3f, 0.2f, 0.15f};
  int N[3];
  float rNew[3];
  brix::resampledGrid(n, h, r, N, rNew);
  EXPECT_EQ(N[0], 14);
  EXPECT_NEAR(rNew[0], 4.1 / 14, 1e-6);
  EXPECT_EQ(N[1], 10);
  EXPECT_EQ(rNew[1], 0.2f);
  EXPECT_EQ(N[2], 14);
}

// Halving the spacing: every new voxel takes the value of the old voxel holding it, mask bits likewise.
TEST(ArrayResampling, HalvingTheSpacingCopiesValues) {
  brix::pthreads_max_num = 2;
  brix::nz[0] = 2, brix::nz[1] = 1, brix::nz[2] = 1;
  brix::hs[0] = brix::hs[1] = brix::hs[2] = 1;
  // Each axis doubles its count, so the 2x1x1 grid becomes 4x2x2, which is 16 voxels.
  brix::hs_resample[0] = brix::hs_resample[1] = brix::hs_resample[2] = 0.5f;
  brix::xmin = -1, brix::ymin = 0, brix::zmin = 0;
  brix::CTHU.resize(2, 1, 1);
  brix::CTHU.data[0] = -1000;
  brix::CTHU.data[1] = 40;
  brix::rho.resize(2, 1, 1);
  brix::rho.data[0] = 0.001f;
  brix::rho.data[1] = 1.04f;
  brix::ROI.resize(2, 1, 1);
  brix::ROI.data[0] = 0;
  brix::ROI.data[1] = 2;
  brix::Roi target;
  target.name = "PTV";
  target.ID = 1;
  target.bit = 2;
  brix::Rois = {&target};
  testing::internal::CaptureStdout();
  brix::resampleArrays();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("dims (NX,NY,NZ) = (4,2,2)"), std::string::npos) << out;
  EXPECT_EQ(brix::nz[0], 4);
  EXPECT_EQ(brix::hs[0], 0.5f);
  ASSERT_EQ(brix::CTHU.N, 16);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) {
        // Flat index with x fastest: stride 1 in x, 4 in y and 8 in z.
        const int v = i + 4 * (j + 2 * k);
        // New voxels i = 0,1 lie in old voxel 0 (x from -1 to 0), and i = 2,3 lie in old voxel 1.
        EXPECT_EQ(brix::CTHU.data[v], i < 2 ? -1000 : 40);
        EXPECT_NEAR(brix::rho.data[v], i < 2 ? 0.001f : 1.04f, 2e-6);  // a mean of 64 equal floats
        EXPECT_EQ(brix::ROI.data[v], i < 2 ? 0 : 2);
        EXPECT_EQ(brix::Edep.data[v], 0.0);
        EXPECT_EQ(brix::Dose.data[v], 0.0);
      }
  // Bit 2 is set in the 8 voxels with i >= 2, so the ROI's voxel count is recomputed on the new
  // grid.
  EXPECT_EQ(target.numVoxels, 8);
  EXPECT_FLOAT_EQ(brix::x[0], -1);
  EXPECT_FLOAT_EQ(brix::x[4], 1);
  EXPECT_FLOAT_EQ(brix::xc[0], 0);
  // Rois holds a pointer to the local target, so it must be emptied before target goes out of
  // scope.
  brix::Rois.clear();
}

}  // namespace
