/*
 * Checks that checkRayGPUSize prints the byte size of the shared ray record, then one line per
 * field giving its offset.
 */
#include "tracking/ray_layout.h"

#include <gtest/gtest.h>

namespace brix {
namespace {

TEST(RayLayout, ReportsTheSharedRecordsSizeAndFieldOffsets) {
  ::testing::internal::CaptureStdout();
  checkRayGPUSize();
  // The whole output is compared as one string, so any change to the record's layout or to the
  // print format fails here; fields print in a fixed order, not by offset.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "size of structure in bytes : 136"
            "\n   Address of x         = 80"
            "\n   Address of v         = 92"
            "\n   Address of T         = 72"
            "\n   Address of nlambda   = 104"
            "\n   Address of jpb       = 112"
            "\n   Address of wei       = 108"
            "\n   Address of randState = 64"
            "\n   Address of currvxl   = 120"
            "\n   Address of idxin     = 126"
            "\n   Address of idxout    = 127"
            "\n   Address of idx       = 128\n");
}

}  // namespace
}  // namespace brix
