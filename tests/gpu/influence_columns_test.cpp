// Influence-matrix columns on PoCL: each finished beam's influence-matrix scorers are compacted out of the
// queue's scorer buffer into a column of the beam; the accumulator receives the same values, so the columns
// sum to it; a beam that scored nothing gets an empty column; other values of the buffer stay.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "output/scorer_accumulator.h"

using namespace brix;

namespace {

using InfluenceMap = std::map<int, std::map<int, std::map<int, tag_ZeroSuppressedMap>>>;
using AccumulatorMap = std::map<int, std::map<int, tag_DenseMap>>;

class InfluenceColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    brixtest::resetEngine();
    setenv("BGE_CL_NQUEUEDEV", "3", 1);
    setenv("BGE_PRIMARY_MAX_BATCH", "100", 1);
  }
  void TearDown() override {
    for (auto& [r, slots] : im)
      for (auto& [s, cols] : slots)
        for (auto& [b, col] : cols) {
          delete[] col.Vi;
          delete[] col.Ai;
        }
    brixtest::resetEngine();
  }

  // Region 0: slot 0 two components, 5 elements, stride 4 from value 2; slot 1 one component, 3 elements,
  // stride 1 from value 24; both take part in influence-matrix scoring.
  void setUp(brixtest::SmallCase& c) {
    c.scorers.assign(30, 0.0);
    Scorer* s = c.regions[0].scorerManager.scorers;
    s[0].type = 1, s[0].base_offset = 2, s[0].nel = 5, s[0].stride = 4, s[0].ncomp = 2;
    s[1].type = 0, s[1].base_offset = 24, s[1].nel = 3, s[1].stride = 1, s[1].ncomp = 1;
    acc0.assign(10, 0.0);
    acc1.assign(3, 0.0);
    acc[0][0] = tag_DenseMap{5, 2, acc0.data()};
    acc[0][1] = tag_DenseMap{3, 1, acc1.data()};
    im[0][0];
    im[0][1];
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(bge_initGPUEnv(0, nullptr, nullptr, 0), 2);
    c.fill();
    runProperties.recalculationMode = 0;
    runProperties.influenceMatrix = &im;
    runProperties.scorerAccumulator = &acc;
    runProperties.batchJpbs = &jpbs;
    ASSERT_EQ(bge_setupDevices(), 0);
    ::testing::internal::GetCapturedStdout();
    scorersAreMerged = false;
    updateScorers();
  }

  static void write(std::size_t q, const std::vector<double>& v) {
    ASSERT_EQ(clEnqueueWriteBuffer(availcqueue[q], Reg_scorers_d[q], CL_TRUE, 0, v.size() * 8, v.data(), 0, nullptr,
                                   nullptr),
              CL_SUCCESS);
  }
  static std::vector<double> read(std::size_t q) {
    std::vector<double> v(30);
    EXPECT_EQ(clEnqueueReadBuffer(availcqueue[q], Reg_scorers_d[q], CL_TRUE, 0, 240, v.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return v;
  }

  InfluenceMap im;
  AccumulatorMap acc;
  std::vector<double> acc0, acc1;
  std::vector<int32_t> jpbs{7, 11, 12};
};

}  // namespace

TEST_F(InfluenceColumns, BeamsLeaveColumnsThatSumToTheAccumulator) {
  brixtest::TempDir dir;
  brixtest::SmallCase c(dir.str());
  setUp(c);
  const std::size_t q = 4;
  // Beam 0 (global 7): slot 0 element 1 = (0.5, 0) and element 4 = (0, 2); slot 1 element 2 = 3. Values 0
  // and 1 of the arena belong to no influence scorer (9 each) and must stay.
  std::vector<double> v(30, 0.0);
  v[0] = v[1] = 9.0;
  v[2 + 4 * 1] = 0.5;
  v[2 + 4 * 4 + 1] = 2.0;
  v[24 + 2] = 3.0;
  write(q, v);
  collectInfluenceColumn(q, 0);
  const tag_ZeroSuppressedMap& a = im[0][0][7];
  ASSERT_EQ(a.ni, 2u);
  EXPECT_EQ(a.ncomp, 2u);
  EXPECT_EQ(a.Vi[0], 1u);
  EXPECT_EQ(a.Vi[1], 4u);
  EXPECT_EQ(std::vector<float>(a.Ai, a.Ai + 4), (std::vector<float>{0.5f, 0.0f, 0.0f, 2.0f}));
  const tag_ZeroSuppressedMap& b = im[0][1][7];
  ASSERT_EQ(b.ni, 1u);
  EXPECT_EQ(b.Vi[0], 2u);
  EXPECT_EQ(b.Ai[0], 3.0f);
  // The compaction took the values out of the buffer; the others stay.
  const auto after = read(q);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], i < 2 ? 9.0 : 0.0) << i;

  // Beam 1 (global 11) on the same queue: slot 0 element 1 = (1.5, 0). Beam 2 (global 12) scores nothing.
  v.assign(30, 0.0);
  v[2 + 4 * 1] = 1.5;
  write(q, v);
  collectInfluenceColumn(q, 1);
  collectInfluenceColumn(q, 2);
  EXPECT_EQ(im[0][0][11].ni, 1u);
  EXPECT_EQ(im[0][1][11].ni, 0u);
  EXPECT_EQ(im[0][0][12].ni, 0u);
  EXPECT_EQ(im[0][0][12].Vi, nullptr);
  EXPECT_EQ(im[0][0][12].Ai, nullptr);

  // Columns sum to the accumulators.
  for (auto& [islot, cols] : im[0]) {
    const tag_DenseMap& A = acc[0][islot];
    std::vector<double> sum(std::size_t(A.ni) * A.ncomp, 0.0);
    for (auto& [beam, col] : cols)
      for (uint32_t k = 0; k < col.ni; ++k)
        for (uint32_t cc = 0; cc < col.ncomp; ++cc) sum[col.Vi[k] * A.ncomp + cc] += col.Ai[k * col.ncomp + cc];
    for (std::size_t i = 0; i < sum.size(); ++i) EXPECT_NEAR(A.Ai[i], sum[i], 1e-6) << islot << " " << i;
  }
  EXPECT_EQ(acc0[2], 2.0);  // element 1, component 0: 0.5 + 1.5
  EXPECT_EQ(acc0[9], 2.0);
  EXPECT_EQ(acc1[2], 3.0);
}
