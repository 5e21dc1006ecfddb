#include "core/zero_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/arr3d.h"

namespace brix {
namespace {

// Release a zeroed range that starts and ends inside pages, with values just outside it: the range
// reads zero, takes writes again, and its neighbours keep their values.
TEST(ZeroPages, ReleasedRangeReadsZeroAndNeighboursKeepTheirValues) {
  std::vector<double> v(3 * 1024 * 1024 + 5, 0.0);  // 24 MB: many whole pages
  const std::size_t first = 3, last = v.size() - 2;  // released: [first, last)
  v[first - 1] = 1.5;
  v[last] = 2.5;
  releaseZeroedPages(v.data() + first, (last - first) * sizeof(double));
  for (std::size_t i = first; i < last; i += 97) ASSERT_EQ(v[i], 0.0) << i;
  EXPECT_EQ(v[last - 1], 0.0);
  EXPECT_EQ(v[first - 1], 1.5);
  EXPECT_EQ(v[last], 2.5);
  v[first + 777777] = 4.0;
  EXPECT_EQ(v[first + 777777], 4.0);
  releaseZeroedPages(nullptr, 100);  // nothing
  releaseZeroedPages(v.data(), 8);   // less than a page: nothing
  EXPECT_EQ(v[first - 1], 1.5);
}

TEST(ZeroPages, ResizedGridIsZeroEvenAfterTheOldOneWasWritten) {
  Arr3d<double> a;
  a.resize(40, 50, 60);
  for (int64_t i = 0; i < a.N; ++i) ASSERT_EQ(a.data[i], 0.0);
  for (int64_t i = 0; i < a.N; ++i) a.data[i] = 7.0;
  a.resize(60, 50, 40);
  for (int64_t i = 0; i < a.N; ++i) ASSERT_EQ(a.data[i], 0.0);
  Arr3d<int> empty;
  empty.resize(0, 0, 0);
  EXPECT_NE(empty.data, nullptr);  // sized, if to nothing
  EXPECT_EQ(empty.N, 0);
}

}  // namespace
}  // namespace brix
