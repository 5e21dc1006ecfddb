#include "core/resample_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/thread_locks.h"

namespace brix {
namespace {

// Sets the worker count for one test and restores it afterwards.
class ResampleArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = pthreads_max_num; }
  void TearDown() override { pthreads_max_num = saved_; }
  static std::vector<float> ramp(int n) {
    std::vector<float> a(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<float>(i * i % 17) - 3.5f;
    return a;
  }
  int saved_ = 0;
};

TEST_F(ResampleArrayTest, SameGridWithOneSubPointCopies) {
  pthreads_max_num = 3;
  i3d n{4, 3, 5};
  std::vector<float> a = ramp(60), b(60, -99.0f);
  resampleArray_f32(a.data(), n, b.data(), n, 1);
  EXPECT_EQ(b, a);
  EXPECT_EQ(npt, 1);
  EXPECT_EQ(Nnew, 60);
}

TEST_F(ResampleArrayTest, TwiceAsFineCopiesTheContainingVoxel) {
  pthreads_max_num = 4;
  i3d no{3, 2, 2}, nn{6, 4, 4};
  std::vector<float> a = ramp(12);
  for (int sub : {1, 2, 4}) {
    std::vector<float> b(6 * 4 * 4, 7.0f);
    resampleArray_f32(a.data(), no, b.data(), nn, sub);
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
          ASSERT_EQ(b[i + 6 * (j + 4 * k)], a[i / 2 + 3 * (j / 2 + 2 * (k / 2))])
              << "subdiv " << sub << " at " << i << "," << j << "," << k;
  }
}

TEST_F(ResampleArrayTest, CoarserGridAveragesTheOldVoxels) {
  pthreads_max_num = 2;
  // Two old voxels into one new voxel: the mean.
  float two[2] = {1.0f, 4.0f};
  float one = -1;
  resampleArray_f32(two, i3d{2, 1, 1}, &one, i3d{1, 1, 1}, 2);
  EXPECT_FLOAT_EQ(one, 2.5f);
  // A 4x4x2 grid into 2x2x1 with 4 sub-points per axis: each new voxel is the mean of its 2x2x2 block.
  std::vector<float> a = ramp(32), b(4);
  resampleArray_f32(a.data(), i3d{4, 4, 2}, b.data(), i3d{2, 2, 1}, 4);
  EXPECT_EQ(subpts.size(), 64u);
  EXPECT_FLOAT_EQ(subpts[1].z, 0.375f);  // offsets (l + 0.5)/subdiv, l fastest
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      double sum = 0;
      for (int k = 0; k < 2; ++k)
        for (int jj = 0; jj < 2; ++jj)
          for (int ii = 0; ii < 2; ++ii) sum += a[(2 * i + ii) + 4 * ((2 * j + jj) + 4 * k)];
      EXPECT_NEAR(b[i + 2 * j], sum / 8, 1e-5) << i << "," << j;
    }
}

TEST_F(ResampleArrayTest, ResultDoesNotDependOnTheThreadCount) {
  // Uneven ratio (7 -> 3, 5 -> 4, 3 -> 2): sub-points straddle old voxels. A constant field stays constant.
  i3d no{7, 5, 3}, nn{3, 4, 2};
  std::vector<float> a = ramp(105), ref(24), b(24);
  pthreads_max_num = 1;
  resampleArray_f32(a.data(), no, ref.data(), nn, 4);
  for (int threads : {0, 2, 5, 8, 30}) {  // 0: thread count not yet settled, one worker is used
    pthreads_max_num = threads;
    std::fill(b.begin(), b.end(), 123.0f);
    resampleArray_f32(a.data(), no, b.data(), nn, 4);
    EXPECT_EQ(b, ref) << threads << " threads";
  }
  std::vector<float> c(105, 2.25f), d(24);
  resampleArray_f32(c.data(), no, d.data(), nn, 3);
  for (float v : d) EXPECT_FLOAT_EQ(v, 2.25f);
}

TEST_F(ResampleArrayTest, BadSizesStopWithAMessage) {
  float a = 1, b = 0;
  EXPECT_EXIT(resampleArray_f32(&a, i3d{1, 1, 1}, &b, i3d{1, 1, 1}, 0), ::testing::ExitedWithCode(1),
              "sub-points per axis must be at least 1");
}

}  // namespace
}  // namespace brix
