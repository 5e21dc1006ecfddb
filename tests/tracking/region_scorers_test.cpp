#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "core/colors.h"
#include "core/zero_pages.h"
#include "geometry/region_scorer_manager.h"

namespace brix {
namespace {

// A scorer set with an energy-deposit slot (1 component) and an LETd slot (2 components) over L locations
// and B buffers, laid out in its own arena.
struct Arena {
  RegionScorerManager m;
  std::vector<double> values;
  Arena(uint64_t L, int B, uint32_t* mask = nullptr, uint32_t nmask = 0) {
    m.addScorer(eDepScorer, 1);
    m.addScorer(LETdScorer, 2);
    if (mask) m.setScoringMask(mask, nmask);
    m.resize(L, B);
    values.assign(m.getNumScoringLocations(), 0.0);
    m.layoutBasePointers(values.data());
    m.layoutBaseOffsets();
  }
  Scorer& edep() { return m.scorers[0]; }
  Scorer& letd() { return m.scorers[1]; }
};

TEST(RegionScorers, AddGoesToTheSlotComponentOfTheLocationInTheBuffer) {
  Arena a(4, 2);
  a.letd().add(2.5, 3, 1, 1);
  a.edep().add(1.0, 0, 0, 0);
  // buffer 1, location 3, stride 3 (1 + 2 components), LETd starts at component 1 of the location
  EXPECT_EQ(a.values[1 * 12 + 3 * 3 + 1 + 1], 2.5);
  EXPECT_EQ(a.values[0], 1.0);
  EXPECT_EQ(std::accumulate(a.values.begin(), a.values.end(), 0.0), 3.5);
}

TEST(RegionScorers, MergeAddsTheOtherBuffersButNotTheAccumulator) {
  Arena a(2, 3);
  for (int b = 0; b < 3; ++b) a.edep().add(b + 1.0, 1, 0, b);
  a.edep().iAccumulator = 2;
  a.edep().mergeBuffers(0);
  EXPECT_EQ(a.values[1 * 3], 1.0 + 2.0);  // buffer 2 (the accumulator) left out
  EXPECT_EQ(a.values[6 + 3], 2.0);        // the added buffer keeps its value
}

TEST(RegionScorers, LETdEvaluationDividesOnceAndAgainOnlyAfterAReset) {
  Arena a(3, 2);
  for (int b = 0; b < 2; ++b) {
    a.letd().add(12.0, 0, 0, b);
    a.letd().add(4.0, 0, 1, b);
  }
  a.letd().add(5.0, 1, 0, 0);  // denominator 0 -> 0
  a.letd().evaluate(-1);
  a.letd().evaluate(-1);  // harmless
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(a.values[b * 9 + 1], 3.0);
    EXPECT_EQ(a.values[b * 9 + 2], 4.0);  // denominator kept
  }
  EXPECT_EQ(a.values[3 + 1], 0.0);
  a.letd().reset(-1, 0);
  a.letd().add(9.0, 0, 0, 0);
  a.letd().add(3.0, 0, 1, 0);
  a.letd().evaluate(0);
  EXPECT_EQ(a.values[1], 3.0);
  a.letd().combineSubscorers(1);
  EXPECT_EQ(a.values[2], 1.0);  // 3 / 3
}

// Scores added after an evaluation: reopened, an LETd buffer holds its sums again, so that the next
// evaluation gives the LETd of every score (sum of LET x dose over sum of dose), not the old ratio plus the
// new numerators. A buffer not evaluated, the accumulator and the other types keep their values.
TEST(RegionScorers, AReopenedLETdBufferEvaluatesToTheLETdOfEveryScore) {
  Arena a(3, 3);
  a.letd().iAccumulator = 2;
  a.letd().add(7.3 * 0.7, 0, 0, 0);  // a step of LET 7.3 depositing 0.7 at location 0
  a.letd().add(0.7, 0, 1, 0);
  a.letd().add(20.0, 0, 0, 1);  // buffer 1: sums, never evaluated
  a.letd().add(2.0, 0, 1, 1);
  a.letd().add(5.0, 0, 0, 2);  // the accumulator
  a.edep().add(0.7, 0, 0, 0);
  a.letd().evaluate(0);
  a.edep().evaluate(0);
  ASSERT_DOUBLE_EQ(a.values[1], 7.3);

  a.letd().reopen(-1);
  a.edep().reopen(-1);
  EXPECT_DOUBLE_EQ(a.values[1], 7.3 * 0.7);  // the numerator back
  EXPECT_EQ(a.values[9 + 1], 20.0);          // buffer 1 was not evaluated: kept
  EXPECT_EQ(a.values[18 + 1], 5.0);          // the accumulator: kept
  EXPECT_EQ(a.values[0], 0.7);               // energy deposit: a sum either way, still evaluated
  EXPECT_NE(a.edep().flags[0], 0);

  a.letd().add(30.0 * 0.3, 0, 0, 0);  // a step of LET 30 depositing 0.3
  a.letd().add(0.3, 0, 1, 0);
  a.letd().evaluate(0);
  EXPECT_NEAR(a.values[1], (7.3 * 0.7 + 30.0 * 0.3) / (0.7 + 0.3), 1e-12);
  EXPECT_EQ(a.values[3 + 1], 0.0);  // nothing scored there: 0 before and after
  a.letd().reopen(0);
  a.letd().reopen(0);  // once only: a reopened buffer is no longer evaluated
  EXPECT_NEAR(a.values[1], 7.3 * 0.7 + 30.0 * 0.3, 1e-12);
}

TEST(RegionScorers, MaskedUnravelNeedsExactlyTheMaskedLocations) {
  std::vector<uint32_t> mask(1000, 0xFFFFFFFFu);
  uint32_t n = 0;
  for (int v = 0; v < 990; v += 27) mask[v] = n++;
  ASSERT_EQ(n, 37u);  // 37 of 1000 voxels inside the mask
  Arena a(1000, 1, mask.data(), n);
  EXPECT_EQ(a.edep().nel, 37u);
  EXPECT_TRUE(a.edep().shouldScore(27));
  EXPECT_FALSE(a.edep().shouldScore(28));
  a.letd().add(7.0, 27, 1, 0);   // location 1
  a.letd().add(99.0, 28, 0, 0);  // not scored
  std::vector<double> out;
  a.letd().unravelBuffer(out, 0);
  ASSERT_EQ(out.size(), 74u);
  EXPECT_EQ(out[1 * 2 + 1], 7.0);
  EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0.0), 7.0);
  std::vector<double> wrong(38 * 2);
  EXPECT_EXIT(a.letd().unravelBuffer(wrong.data(), wrong.size(), 0), ::testing::ExitedWithCode(1),
              "unravel buffer error!");
}

TEST(RegionScorers, TestFillIsRecognisable) {
  Arena a(5, 2);
  a.m.fillTest();
  // slot 1, buffer 1, location 4, component 1: 1e7 + 2e8 + 2e4 + 2e6 + 1e5 + 1e3 + 4
  EXPECT_EQ(a.values[1 * 15 + 4 * 3 + 1 + 1], 1e7 + 2e8 + 2e4 + 2e6 + 1e5 + 1e3 + 4);
  a.m.reset();
  EXPECT_EQ(std::accumulate(a.values.begin(), a.values.end(), 0.0), 0.0);
}

// The read-out leaves untouched what is already zero (so that never-written pages of a large accumulator
// stay unallocated): a value read out earlier must still be replaced, by a zero too.
TEST(RegionScorers, ReadOutReplacesEarlierValuesAndResetClearsEveryValue) {
  Arena a(3, 1);
  a.edep().add(2.0, 0, 0, 0);
  a.edep().add(5.0, 2, 0, 0);
  std::vector<double> out = {9.0, 8.0, 0.0};  // an earlier read-out
  a.edep().unravelBuffer(out.data(), out.size(), 0);
  EXPECT_EQ(out, (std::vector<double>{2.0, 0.0, 5.0}));
  a.values[1] = -3.0;
  a.values.back() = std::numeric_limits<double>::quiet_NaN();
  a.m.resetAll();
  for (double v : a.values) EXPECT_EQ(v, 0.0);
}

// A large read-out over pages handed back to the system (as the run's arena and accumulators are): the
// scored values arrive, an earlier value where nothing scored becomes zero, and the pages of the output
// that neither held nor received a value are not touched (they would take memory).
TEST(RegionScorers, ReadOutOfLargelyUnwrittenPagesGivesTheValuesAndLeavesTheRestUntouched) {
  const uint64_t L = uint64_t(1) << 20;  // 1 M locations: 24 MB of arena, 8 MB of output
  Arena a(L, 1);
  releaseZeroedPages(a.values.data(), a.values.size() * sizeof(double));
  a.edep().add(2.0, 5, 0, 0);
  a.edep().add(7.0, L - 1, 0, 0);
  std::vector<double> out(L, 0.0);
  releaseZeroedPages(out.data(), out.size() * sizeof(double));
  out[L / 2] = 9.0;  // an earlier read-out
  a.edep().unravelBuffer(out.data(), out.size(), 0);
  EXPECT_EQ(out[5], 2.0);
  EXPECT_EQ(out[L - 1], 7.0);
  EXPECT_EQ(out[L / 2], 0.0);
  const TouchedPages after(out.data(), out.size() * sizeof(double));
  EXPECT_TRUE(after.mayHoldValues(&out[5]));
  if (access("/proc/self/pagemap", R_OK) == 0) {  // Linux tells
    EXPECT_FALSE(after.mayHoldValues(&out[L / 4]));
  }
  double sum = 0;
  for (double v : out) sum += v;
  EXPECT_EQ(sum, 9.0);
}

TEST(RegionScorers, ComponentUpdateAndTypeNames) {
  RegionScorerManager m;
  const int s = m.addScorer(spectraScorer, 100);
  EXPECT_EQ(m.addScorer(spectraScorer, 7), s);
  EXPECT_EQ(m.scorers[s].ncomp, 100);
  m.updateScorerComponents(spectraScorer, 7);
  EXPECT_EQ(m.scorers[s].ncomp, 7);
  EXPECT_STREQ(scorerNames[LETdScorer], "LETD");
  EXPECT_STREQ(scorerNames[ionizationDetailScorer], "IONIZDETAIL");
}

}  // namespace
}  // namespace brix
