/*
 * Tests ProgressBar, which spreads at most 80 '#' marks over n steps. Before updates the bar is
 * sized and armed by reset or start; start also prints an 80-column ruler and a newline. Each
 * armed step prints its mark once; indices outside the range go to standard error instead. The bar
 * also handles updates from several threads sharing one stream.
 */
#include "core/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/colors.h"

namespace {

// Steps whose update prints a mark.
std::vector<int> markedSteps(int n) {
  // reset arms the marks without printing the ruler, so each update's output is either empty or a
  // single '#'.
  brix::ProgressBar bar(n);
  bar.reset();
  std::vector<int> steps;
  for (int i = 0; i < n; ++i) {
    std::ostringstream out;
    bar.update(i, out);
    if (out.str() == "#") steps.push_back(i);
    EXPECT_TRUE(out.str().empty() || out.str() == "#");
  }
  return steps;
}

// Up to 80 steps, every step marks; for 160 steps every second one does; for 1000 steps mark k
// falls on floor(12.5 k), giving 0, 12, 25, 37, 50.
TEST(ProgressBar, MarksFallOnEightyColumns) {
  EXPECT_EQ(markedSteps(80).size(), 80u);
  const auto s160 = markedSteps(160);
  ASSERT_EQ(s160.size(), 80u);
  for (std::size_t k = 0; k < s160.size(); ++k) EXPECT_EQ(s160[k], static_cast<int>(2 * k));
  EXPECT_EQ(markedSteps(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const auto s1000 = markedSteps(1000);
  ASSERT_EQ(s1000.size(), 80u);
  EXPECT_EQ(std::vector<int>(s1000.begin(), s1000.begin() + 5), (std::vector<int>{0, 12, 25, 37, 50}));
  EXPECT_TRUE(markedSteps(0).empty());
}

TEST(ProgressBar, StartPrintsRulerAndALoopFillsTheBar) {
  brix::ProgressBar bar;
  bar.resize(10);
  std::ostringstream out;
  bar.start(out);
  for (int i = 0; i < 10; ++i) bar.update(i, out);
  bar.update(3, out);  // a second update of a step prints nothing
  bar.stop(out);
  const std::string ruler = brix::ProgressBar::kRuler;
  EXPECT_EQ(ruler.size(), 80u);
  EXPECT_EQ(ruler[7], '1');
  EXPECT_EQ(ruler[71], '9');
  EXPECT_EQ(out.str(), ruler + "\n##########\n");
  // Reused after resize: start places the marks again.
  bar.resize(80);
  std::ostringstream again;
  bar.start(again);
  for (int i = 0; i < 80; ++i) bar.update(i, again);
  EXPECT_EQ(again.str(), ruler + "\n" + std::string(80, '#'));
}

// Colouring is turned off so the error text compares literally; both 5 (one past the end) and -1
// are refused.
TEST(ProgressBar, OutOfRangeUpdateReportsAndChangesNothing) {
  brix::disableOutputColoring();
  brix::ProgressBar bar(5);
  bar.reset();
  const auto before = bar.marks;
  for (int i : {5, -1}) {
    std::ostringstream out;
    testing::internal::CaptureStderr();
    bar.update(i, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "progress bar error: update called for index " +
                                                          std::to_string(i) + " and size of elements is 5\n");
    EXPECT_TRUE(out.str().empty());
  }
  EXPECT_EQ(bar.marks, before);
}

// The first 81 characters are the ruler and its newline; afterwards every entry of marks is zero,
// so no mark is left to print twice.
TEST(ProgressBar, UpdatesFromSeveralThreadsPrintEveryMarkOnce) {
  // Item j goes to thread j modulo the count, as the engine's worker tasks do; the stream is shared.
  constexpr int kSteps = 1000;
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    brix::ProgressBar bar(kSteps);
    std::ostringstream out;
    bar.start(out);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&bar, &out, t] {
        for (int j = t; j < kSteps; j += kThreads) bar.update(j, out);
      });
    }
    for (auto& w : workers) w.join();
    const std::string s = out.str();
    ASSERT_EQ(s.size(), 81u + 80u);
    EXPECT_EQ(std::count(s.begin() + 81, s.end(), '#'), 80);
    EXPECT_TRUE(std::all_of(bar.marks.begin(), bar.marks.end(), [](char c) { return c == 0; }));
  }
}

}  // namespace
