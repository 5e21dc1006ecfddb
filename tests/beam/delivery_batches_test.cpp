/*
 * Tests how DeliveryManager cuts planned phases into batches of primaries. The fixture builds
 * phases through addDeliveryPhase and addPhaseElement, runs splitDeliveryInBatches with a limit,
 * then reads back each element's batch index, queued primaries and buffer index in phase and
 * element order. With brix::lScoringij false, elements are split across batches at the limit. With
 * it true, each element is a spot kept whole, and batches are also closed by the buffer count.
 * SetUp saves and clears the globals that choose the mode, and TearDown puts them back.
 */
#include <gtest/gtest.h>

#include "support/regex_literal.h"

#include <climits>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/primary_counters.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"

namespace {

using brix::DeliveryManager;

// Phases given as lists of (pencil beam, primaries); a pencil beam index is its position in the plan.
using PhaseSpec = std::vector<std::pair<int, uint64_t>>;

class DeliveryBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    brix::disableOutputColoring();
    for (int& v : brix::Verbose) v = 0;
    // Saved as one tuple so that TearDown can restore all three globals; every test starts in
    // primary mode, on CPU, with four threads.
    saved = {brix::lScoringij, brix::numGPUDevAvail, brix::pthreads_max_num};
    brix::lScoringij = false;
    brix::numGPUDevAvail = 0;
    // In spot mode on CPU the expected buffers run 0 to 3 with this value, so at most four spots
    // share a batch.
    brix::pthreads_max_num = 4;
    // Cleared here and again after each reassignment of dm, since a fresh DeliveryManager brings
    // its own value.
    dm.lReport = false;
  }
  void TearDown() override { std::tie(brix::lScoringij, brix::numGPUDevAvail, brix::pthreads_max_num) = saved; }

  void plan(const std::vector<PhaseSpec>& phases) {
    for (const PhaseSpec& p : phases) {
      dm.addDeliveryPhase();
      // A pencil beam's position in the spec becomes its source index; the first argument is
      // always 0 in these tests.
      for (const auto& [source, nprim] : p) dm.addPhaseElement(0, source, nprim);
    }
  }
  // Per element in phase and element order: (ibatch, nqueued).
  std::vector<std::pair<int, uint64_t>> cut() {
    std::vector<std::pair<int, uint64_t>> out;
    for (const auto& p : dm.phases)
      for (const auto& e : p.elements) out.emplace_back(e.ibatch, e.nqueued);
    return out;
  }
  std::vector<int> buffers() {
    std::vector<int> out;
    for (const auto& p : dm.phases)
      for (const auto& e : p.elements) out.push_back(e.ibuff);
    return out;
  }

  DeliveryManager dm;
  std::tuple<bool, int, int> saved;
};

TEST_F(DeliveryBatches, PrimaryModeSplitsBeamsAcrossBatches) {
  plan({{{0, 60}, {1, 60}, {2, 100}}});
  dm.splitDeliveryInBatches(100);
  // With a limit of 100: beam 0 puts 60 in batch 0; beam 1 adds 40 to fill it and 20 to batch 1;
  // beam 2 adds 80 to batch 1 and its last 20 open batch 2.
  EXPECT_EQ(cut(), (std::vector<std::pair<int, uint64_t>>{{0, 60}, {0, 40}, {1, 20}, {1, 80}, {2, 20}}));
  EXPECT_EQ(dm.getNumBatches(), 3);
  // A split element keeps what was still to place; the remainder carries the rest.
  const auto& els = dm.phases[0].elements;
  EXPECT_EQ(els[1].nprim, 60u);
  EXPECT_EQ(els[2].nprim, 20u);
  EXPECT_EQ(els[3].nprim, 100u);
  EXPECT_EQ(els[4].nprim, 20u);
  EXPECT_TRUE(els[4].isLastOfPhase);
  EXPECT_EQ(dm.getTotalNumOfPrimaries(), 220u);
  dm.phasesReport();
  // The start is the sum of the queued primaries before the element, 60 + 40 + 20 = 120, and it is
  // read after phasesReport.
  EXPECT_EQ(els[3].iprimstart, 120);
  dm.updateBatchJPBlist(1);
  // Batch 1 holds the 20 primaries of beam 1 and the 80 of beam 2, so its list names beams 1 and
  // 2.
  EXPECT_EQ(brix::batchJpbs, (std::vector<int>{1, 2}));
}

TEST_F(DeliveryBatches, PhasesNeverShareABatch) {
  plan({{{0, 100}}, {{1, 50}}, {}});
  dm.splitDeliveryInBatches(100);
  EXPECT_EQ(cut(), (std::vector<std::pair<int, uint64_t>>{{0, 100}, {1, 50}}));
  EXPECT_EQ(dm.getNumBatches(), 2);  // the trailing empty phase adds none
  EXPECT_TRUE(dm.lastBatchOfPhase(0));
  EXPECT_TRUE(dm.lastBatchOfPhase(1));
  // Batch indices outside the plan answer false instead of stopping the run.
  EXPECT_FALSE(dm.lastBatchOfPhase(-1));
  EXPECT_FALSE(dm.lastBatchOfPhase(2));
  dm.updateCurrPhase(1);
  EXPECT_EQ(dm.currPhase, 1);
  // Only batches 0 and 1 exist, so asking for batch 2 stops the run with exit code 255.
  EXPECT_EXIT(dm.updateCurrPhase(2), ::testing::ExitedWithCode(255),
              brixtest::literal("fatal error in delivery manager: ibatch OOB"));

  DeliveryManager empty;  // an empty phase between two others ends no batch
  dm = empty;
  dm.lReport = false;
  plan({{{0, 10}}, {}, {{1, 10}}});
  dm.splitDeliveryInBatches(100);
  EXPECT_EQ(cut(), (std::vector<std::pair<int, uint64_t>>{{0, 10}, {1, 10}}));
  dm.updateCurrPhase(1);
  // Batch 1 carries the third phase's beam, so the empty phase's index is skipped.
  EXPECT_EQ(dm.currPhase, 2);
}

TEST_F(DeliveryBatches, SpotModeKeepsSpotsWholeOneBufferPerThread) {
  brix::lScoringij = true;
  plan({PhaseSpec(10, {0, 1000}), {{10, 5}}});
  for (int i = 0; i < 10; ++i) dm.phases[0].elements[i].isource = i;
  // The limit is far above the 10 005 primaries, so only the four buffers close batches: ten spots
  // give batches of 4, 4 and 2, and the next phase's spot opens batch 3 at buffer 0.
  dm.splitDeliveryInBatches(40000000);
  std::vector<int> batchOf;
  for (const auto& [b, n] : cut()) batchOf.push_back(b);
  EXPECT_EQ(batchOf, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3}));
  EXPECT_EQ(buffers(), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 0}));
  // isource was set to each spot's position, so spot 9 is the second of batch 2 and sits in buffer
  // 1.
  EXPECT_EQ(dm.pbBufferIndex.at(9), 1);
  EXPECT_TRUE(dm.lastBatchOfPhase(2));
  EXPECT_FALSE(dm.lastBatchOfPhase(1));

  // A spot never splits: the primaries limit closes a batch early.
  dm = DeliveryManager();
  dm.lReport = false;
  plan({{{0, 60}, {1, 60}, {2, 40}}});
  dm.splitDeliveryInBatches(100);
  // 60 + 60 would pass 100, so beam 1 opens batch 1, and 60 + 40 exactly reaches the limit there.
  EXPECT_EQ(cut(), (std::vector<std::pair<int, uint64_t>>{{0, 60}, {1, 60}, {1, 40}}));
  // A 60-primary spot cannot fit whole under a limit of 50, so the split stops the run.
  EXPECT_EXIT(dm.splitDeliveryInBatches(50), ::testing::ExitedWithCode(1),
              brixtest::literal("nprim for this spot: 60\nmax num of primaries per batch: 50\nError in "
                                   "creating delivery batch: too many primaries for this spot"));
}

TEST_F(DeliveryBatches, SpotModeOnGpuDevices) {
  brix::lScoringij = true;
  brix::numGPUDevAvail = 1;
  plan({PhaseSpec(5, {0, 10})});
  dm.splitDeliveryInBatches(1000);
  EXPECT_EQ(dm.getNumBatches(), 1);
  // With a GPU device the five spots share batch 0 and buffer 0.
  EXPECT_EQ(buffers(), std::vector<int>(5, 0));
}

TEST_F(DeliveryBatches, LimitBelowOneIsRefusedHugeOnesWork) {
  plan({{{0, 10}}});
  for (int64_t bad : {0, -5})
    EXPECT_EXIT(dm.splitDeliveryInBatches(bad), ::testing::ExitedWithCode(1),
                brixtest::literal("the limit of primaries per batch is " + std::to_string(bad) +
                                     ", it must be at least 1"));
  // The largest 64-bit limit is accepted and leaves the single element in one batch.
  dm.splitDeliveryInBatches(INT64_MAX);
  EXPECT_EQ(cut(), (std::vector<std::pair<int, uint64_t>>{{0, 10}}));
}

}  // namespace
