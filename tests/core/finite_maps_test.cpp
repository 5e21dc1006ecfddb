// The last guard on written maps: a scan names how many voxels hold NaN or inf and the first of them by its
// index [i,j,k]; voxels left out by a scoring mask (written as NaN on purpose) are passed over; a fault is
// kept until the run ends, and the orderly end of a run that wrote one has status 1 and repeats it.
#include "core/finite_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/fatal_error.h"

namespace {

using brix::i3d;

constexpr float kNaNMap = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfMap = std::numeric_limits<float>::infinity();

struct ScanCase {
  const char* what;
  std::vector<float> values;  // a 3 x 2 x 2 grid, one channel unless channels says otherwise
  int channels;
  std::vector<uint32_t> mask;  // empty: no mask
  uint64_t voxels;             // non-finite voxels expected
  uint64_t first;              // flat index of the first one
};

TEST(FiniteMaps, AScanCountsTheVoxelsHoldingNaNOrInfAndFindsTheFirst) {
  std::vector<float> finite(12, 1.5f);
  std::vector<float> nanAndInf = finite;
  nanAndInf[7] = kNaNMap;  // voxel [1,0,1]
  nanAndInf[10] = -kInfMap;
  nanAndInf[11] = kInfMap;
  std::vector<float> huge = finite;
  huge[3] = std::numeric_limits<float>::max();  // the largest float is a value
  std::vector<float> twoChannels(24, 0.f);
  twoChannels[2 * 5 + 1] = kNaNMap;  // second channel of voxel 5
  twoChannels[2 * 9] = kInfMap;
  twoChannels[2 * 9 + 1] = kInfMap;  // one voxel, two bad channels
  std::vector<uint32_t> maskOut7(12, 0);
  maskOut7[7] = brix::kMaskedOutVoxel;
  const ScanCase cases[] = {
      {"a finite map", finite, 1, {}, 0, 0},
      {"the largest float", huge, 1, {}, 0, 0},
      {"NaN, -inf and inf", nanAndInf, 1, {}, 3, 7},
      {"two channels per voxel", twoChannels, 2, {}, 2, 5},
      {"a masked-out NaN is passed over", nanAndInf, 1, maskOut7, 2, 10},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const brix::NonFiniteScan s =
        brix::scanNonFinite(c.values.data(), 12, c.channels, c.mask.empty() ? nullptr : c.mask.data());
    EXPECT_EQ(s.voxels, c.voxels);
    if (c.voxels > 0) {
      EXPECT_EQ(s.firstVoxel, c.first);
    }
  }
  const std::vector<double> d = {0.0, 2.0, std::nan(""), 1e300 * 1e300};
  const brix::NonFiniteScan s = brix::scanNonFinite(d.data(), 4, 1, nullptr);
  EXPECT_EQ(s.voxels, 2u);
  EXPECT_EQ(s.firstVoxel, 2u);
}

TEST(FiniteMaps, TheFaultNamesTheMapTheCountAndTheFirstVoxelByItsIndex) {
  const i3d dims{3, 2, 2};
  EXPECT_EQ(brix::voxelIndexOf(7, dims).x, 1);
  EXPECT_EQ(brix::voxelIndexOf(7, dims).y, 0);
  EXPECT_EQ(brix::voxelIndexOf(7, dims).z, 1);
  brix::takeNonFiniteMapFaults();
  std::vector<float> v(12, 0.f);
  EXPECT_TRUE(brix::guardMapValues("out/Dose.mhd", v.data(), dims, 1, nullptr));
  EXPECT_TRUE(brix::nonFiniteMapFaults().empty());
  v[11] = kInfMap;
  v[5] = kNaNMap;  // voxel [2,1,0]
  EXPECT_FALSE(brix::guardMapValues("out/Dose.mhd", v.data(), dims, 1, nullptr));
  const std::vector<std::string> faults = brix::takeNonFiniteMapFaults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(
      faults[0],
      "the map out/Dose.mhd holds non-finite values (NaN or inf) in 2 voxels, the first at voxel [2,1,0]");
  EXPECT_TRUE(brix::nonFiniteMapFaults().empty()) << "taken faults are forgotten";
}

TEST(FiniteMapsDeathTest, ARunThatWroteANonFiniteMapEndsWithStatusOneListingIt) {
  std::vector<float> v(8, 1.f);
  v[3] = kNaNMap;
  EXPECT_EXIT(
      {
        brix::setSuccessCheck(brix::everyWrittenMapFinite);
        brix::guardMapValues("out/score/Phantom.LETd.mhd", v.data(), i3d{2, 2, 2}, 1, nullptr);
        brix::halt();
      },
      ::testing::ExitedWithCode(1),
      "the run wrote 1 map holding values that are not finite:\n\tthe map out/score/Phantom\\.LETd\\.mhd "
      "holds "
      "non-finite values \\(NaN or inf\\) in 1 voxel, the first at voxel \\[1,1,0\\]");
  brix::takeNonFiniteMapFaults();
  EXPECT_EXIT(
      {
        brix::setSuccessCheck(brix::everyWrittenMapFinite);
        brix::halt();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
