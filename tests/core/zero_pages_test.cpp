#include "core/zero_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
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
  // The large-page mark alone changes no value, inside the range or next to it.
  preferLargePages(v.data() + 1, (v.size() - 2) * sizeof(double));
  preferLargePages(nullptr, 100);
  EXPECT_EQ(v[first - 1], 1.5);
  EXPECT_EQ(v[first + 777777], 4.0);
  EXPECT_EQ(v[last], 2.5);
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

// The page map of a block from the system: a written page may hold values, a page never touched is known
// to hold zeroes where the system tells (Linux), an address outside the range and a map of nothing may
// hold anything.
TEST(ZeroPages, PageMapKnowsTheUntouchedPages) {
  const std::size_t n = std::size_t(4) << 20;  // 32 MB
  std::unique_ptr<double, decltype(&std::free)> block(static_cast<double*>(std::calloc(n, sizeof(double))), &std::free);
  ASSERT_NE(block, nullptr);
  double* v = block.get();
  v[n / 8] = 3.0;
  const TouchedPages map(v + 1, (n - 2) * sizeof(double));
  EXPECT_TRUE(map.mayHoldValues(v + n / 8));
  EXPECT_TRUE(map.mayHoldValues(v + n + 100000));  // past the range
  if (access("/proc/self/pagemap", R_OK) == 0) {
    EXPECT_FALSE(map.mayHoldValues(v + n / 2));
    EXPECT_FALSE(map.mayHoldValues(v + n - 2));  // the last page of the range
  }
  const TouchedPages none(nullptr, 0);
  EXPECT_TRUE(none.mayHoldValues(v + n / 2));
}

}  // namespace
}  // namespace brix
