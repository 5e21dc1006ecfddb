#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/gpu_settings.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "output/scorer_accumulator.h"
#include "setup/run_setup.h"

namespace brix {
namespace {

// Two regions (Room without scorers, a 4-voxel box with dose, LETd, counts and an influence-matrix
// energy deposit) laid out in a private arena.
class Accumulators : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int& v : Verbose) v = 0;
    numGPUDevAvail = 0;
    scorerAccumulator.clear();
    releaseInfluenceMatrix();
    regManager.regions.clear();
    regManager.regions.resize(2);
    Region& box = regManager.regions[1];
    box.setVoxels(4, 1, 1);
    RegionScorerManager& m = box.scorerManager;
    m.addScorer(doseScorer, 0);  // a requested dose slot: no values of its own
    m.addScorer(LETdScorer, 2);
    m.addScorer(countsScorer, 1);
    m.addScorer(eDepScorer, 1);
    m.scorers[3].scoreij = true;
    m.resize(4, 1);
    arena.assign(m.getNumScoringLocations(), 0.0);
    m.layoutBasePointers(arena.data());
  }
  void TearDown() override {
    regManager.regions.clear();
    scorerAccumulator.clear();
    releaseInfluenceMatrix();
  }
  Scorer& slot(int k) { return regManager.regions[1].scorerManager.scorers[k]; }
  std::vector<double> arena;
};

TEST_F(Accumulators, OneDenseMapPerScorerButDoseAndColumnsForInfluenceMatrixScorers) {
  initAccumulatorAndInfluenceMatrixBuffers();
  EXPECT_EQ(scorerAccumulator.count(0), 0u);  // no scorers, no entry
  ASSERT_EQ(scorerAccumulator[1].size(), 3u);
  EXPECT_EQ(scorerAccumulator[1].count(0), 0u);  // dose: none, the other slots keep their numbers
  EXPECT_EQ(scorerAccumulator[1][1].ni, 4u);
  EXPECT_EQ(scorerAccumulator[1][1].ncomp, 2u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(scorerAccumulator[1][1].Ai[i], 0.0);
  ASSERT_EQ(influenceMatrix.size(), 1u);
  EXPECT_TRUE(influenceMatrix[1].count(3));
  EXPECT_TRUE(influenceMatrix[1][3].empty());
}

// The map owns its columns' arrays: a new set-up of the slot and the release free them (the sanitized
// suite's leak check fails this test otherwise; whole runs once lost every column at exit).
TEST_F(Accumulators, InfluenceMatrixColumnsAreFreedBySetUpAndRelease) {
  const auto column = [] {
    tag_ZeroSuppressedMap c;
    c.ni = 2;
    c.ncomp = 1;
    c.Vi = new uint32_t[2]{0, 3};
    c.Ai = new float[2]{1.f, 2.f};
    return c;
  };
  initAccumulatorAndInfluenceMatrixBuffers();
  influenceMatrix[1][3][0] = column();
  influenceMatrix[1][3][1] = column();
  initAccumulatorAndInfluenceMatrixBuffers();  // the next run's set-up
  ASSERT_EQ(influenceMatrix.size(), 1u);
  EXPECT_TRUE(influenceMatrix[1][3].empty());
  influenceMatrix[1][3][0] = column();
  releaseInfluenceMatrix();
  EXPECT_TRUE(influenceMatrix.empty());
}

TEST_F(Accumulators, RefreshCopiesBufferZeroAndLeavesInfluenceMatrixScorersAlone) {
  initAccumulatorAndInfluenceMatrixBuffers();
  slot(1).add(6.0, 2, 0, 0);
  slot(1).add(2.0, 2, 1, 0);
  slot(2).add(1.0, 3, 0, 0);
  slot(3).add(5.0, 0, 0, 0);
  scorerAccumulator[1][3].Ai[0] = 42;  // harvested values of the influence matrix
  updateScorerAccumulators();
  EXPECT_EQ(scorerAccumulator[1][1].Ai[2 * 2 + 0], 6.0);
  EXPECT_EQ(scorerAccumulator[1][1].Ai[2 * 2 + 1], 2.0);
  EXPECT_EQ(scorerAccumulator[1][2].Ai[3], 1.0);
  EXPECT_EQ(scorerAccumulator[1][3].Ai[0], 42.0);
  // A second refresh overwrites with the buffer's totals (it does not add).
  slot(2).add(1.0, 3, 0, 0);
  updateScorerAccumulators();
  EXPECT_EQ(scorerAccumulator[1][2].Ai[3], 2.0);
}

TEST_F(Accumulators, MaskedScorerHasTheMaskedLocations) {
  std::vector<uint32_t> mask{0xFFFFFFFFu, 0, 1, 2};
  RegionScorerManager& m = regManager.regions[1].scorerManager;
  m.setScoringMask(mask.data(), 3);
  m.resize(4, 1);
  arena.assign(m.getNumScoringLocations(), 0.0);
  m.layoutBasePointers(arena.data());
  initAccumulatorAndInfluenceMatrixBuffers();
  EXPECT_EQ(scorerAccumulator[1][2].ni, 3u);
}

// A region copied after the set-up (copy:) addresses its source's scorer storage and has no accumulator
// of its own: it reads its source's, which one refresh fills once. A region scoring into storage of its
// own that the set-up did not see still has nothing to read.
TEST_F(Accumulators, ACopyMadeAfterTheSetUpReadsItsSourcesAccumulation) {
  regManager.regions[1].ID = "Box";
  initAccumulatorAndInfluenceMatrixBuffers();
  ASSERT_EQ(regManager.copyRegion("BoxCopy", "Box"), 0);
  Scorer& copied = regManager.regions[2].scorerManager.scorers[2];
  ASSERT_EQ(copied.base, slot(2).base);
  slot(2).add(1.0, 3, 0, 0);
  copied.add(2.0, 3, 0, 0);  // the copy's deposit lands in the same storage
  slot(1).add(6.0, 1, 0, 0);
  slot(1).add(2.0, 1, 1, 0);
  updateScorerAccumulators();
  EXPECT_EQ(accumulatorRegion(1, 2), 1);
  EXPECT_EQ(accumulatorRegion(2, 2), 1);
  EXPECT_EQ(accumulatorRegion(2, 0), -1);  // dose: derived at output, no accumulator anywhere
  std::vector<double> source, copy;
  ASSERT_EQ(getScorerAccumulator(1, 2, source), 0);
  ASSERT_EQ(getScorerAccumulator(2, 2, copy), 0);
  EXPECT_EQ(copy, source);
  EXPECT_EQ(copy, (std::vector<double>{0, 0, 0, 3.0}));
  ASSERT_EQ(getScorerAccumulator(2, 1, copy), 0);
  EXPECT_EQ(copy, (std::vector<double>{0, 0, 6.0, 2.0, 0, 0, 0, 0}));

  std::vector<double> own(arena.size(), 0.0);
  const Region other = regManager.regions[1];
  regManager.regions.push_back(other);
  regManager.regions[3].ireg = 3;
  regManager.regions[3].scorerManager.layoutBasePointers(own.data());
  EXPECT_EQ(accumulatorRegion(3, 2), -1);
  EXPECT_EQ(getScorerAccumulator(3, 2, copy), -300);
}

TEST_F(Accumulators, AFailingGPUMergeStopsBeforeAnyAccumulatorChanges) {
  initAccumulatorAndInfluenceMatrixBuffers();
  numGPUDevAvail = 1;
  EXPECT_EXIT(updateScorerAccumulators(), ::testing::ExitedWithCode(1), "fatal error: bge_updateScorerAccumulators");
  numGPUDevAvail = 0;
}

}  // namespace
}  // namespace brix
