// Device scorer buffers and their merge on PoCL (two devices, three queues each): shared per device in
// recalculation mode and kept across batches, one per queue in influence-matrix mode; a merge sums every
// buffer once and the totals of every batch; a second merge without a batch changes nothing; a scorer reset
// clears exactly its components.
#include <gtest/gtest.h>

#include <set>

#include "engine_fixture.h"

using namespace brix;

namespace {

class ScorerMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    setenv("BGE_PRIMARY_MAX_BATCH", "100", 1);
  }
  void TearDown() override { brixtest::resetEngine(); }

  // Devices set up on the small case with a 30-value arena; region 0's slot 0 is a two-component scorer of
  // 5 elements, stride 4, from value 2.
  void setUp(brixtest::SmallCase& c, bool recalculation) {
    c.scorers.assign(30, 0.0);
    Scorer& s = c.regions[0].scorerManager.scorers[0];
    s.type = 1;
    s.base_offset = 2;
    s.nel = 5;
    s.stride = 4;
    s.ncomp = 2;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(bge_initGPUEnv(0, nullptr, nullptr, 0), 2);
    c.fill();
    runProperties.recalculationMode = recalculation ? 1 : 0;
    ASSERT_EQ(bge_setupDevices(), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(availcqueue.size(), 6u);
  }

  // A new batch as the dispatch starts it: buffers prepared, merge flag cleared.
  static void newBatch() {
    scorersAreMerged = false;
    updateScorers();
  }
  static void fill(std::size_t k, double v) {
    std::vector<double> values(runProperties.scorerArray->size(), v);
    ASSERT_EQ(clEnqueueWriteBuffer(availcqueue[k], Reg_scorers_d[k], CL_TRUE, 0, values.size() * sizeof(double),
                                   values.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
  }
  static std::vector<double> read(std::size_t k) {
    std::vector<double> values(runProperties.scorerArray->size());
    EXPECT_EQ(clEnqueueReadBuffer(availcqueue[k], Reg_scorers_d[k], CL_TRUE, 0, values.size() * sizeof(double),
                                  values.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return values;
  }
  static void expectArena(double v) {
    for (double x : *runProperties.scorerArray) ASSERT_EQ(x, v);
  }
};

}  // namespace

TEST_F(ScorerMerge, RecalculationModeSharesOneBufferPerDeviceAndKeepsTotals) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  setUp(c, true);
  newBatch();
  ASSERT_EQ(Reg_scorers_d.size(), 6u);
  EXPECT_EQ(std::set<cl_mem>(Reg_scorers_d.begin(), Reg_scorers_d.end()).size(), 2u);
  EXPECT_EQ(Reg_scorers_d[0], Reg_scorers_d[2]);  // queues 0-2 on device 0, 3-5 on device 1
  EXPECT_NE(Reg_scorers_d[0], Reg_scorers_d[3]);
  // Batch 1 deposits 1 everywhere on device 0 and 2 on device 1.
  fill(0, 1.0);
  fill(3, 2.0);
  EXPECT_EQ(bge_updateScorerAccumulators(), 0);
  expectArena(3.0);
  // A second merge without a batch in between changes nothing, whatever the buffers hold.
  fill(0, 10.0);
  bge_obtainScorers();
  expectArena(3.0);
  // Batch 2: the buffers are kept (device totals since the first batch: 4 and 2); the merge gives both.
  const cl_mem kept = Reg_scorers_d[0];
  newBatch();
  EXPECT_EQ(Reg_scorers_d[0], kept);
  fill(0, 4.0);
  bge_updateScorerAccumulators();
  expectArena(6.0);
}

TEST_F(ScorerMerge, InfluenceMatrixModeSumsEveryQueueAndEveryBatch) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  setUp(c, false);
  newBatch();
  EXPECT_EQ(std::set<cl_mem>(Reg_scorers_d.begin(), Reg_scorers_d.end()).size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) fill(k, 1.0);
  bge_updateScorerAccumulators();
  expectArena(6.0);  // all six queues, not only one per device
  // The next batch starts from zeroed buffers; only queue 5 deposits; the merge keeps the first batch.
  newBatch();
  for (std::size_t k = 0; k < 6; ++k)
    for (double x : read(k)) ASSERT_EQ(x, 0.0);
  fill(5, 1.0);
  bge_updateScorerAccumulators();
  expectArena(7.0);
}

TEST_F(ScorerMerge, ResetClearsOnlyTheScorersComponents) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  setUp(c, true);
  newBatch();
  fill(0, 1.0);
  fill(3, 1.0);
  EXPECT_EQ(bge_resetScorer(0, 0), 0);
  for (std::size_t k : {0u, 3u}) {
    const auto v = read(k);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const bool cleared = i >= 2 && i < 2 + 5 * 4 && (i - 2) % 4 < 2;
      EXPECT_EQ(v[i], cleared ? 0.0 : 1.0) << "queue " << k << " value " << i;
    }
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(bge_resetScorer(3, 0), 1);  // no such region
  EXPECT_EQ(bge_resetScorer(0, 40), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no scorer 40 in region 0"), std::string::npos);
}
