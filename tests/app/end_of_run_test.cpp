// The end of a run: the mean over iterations, the output sequence and the timing summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_loop.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/output_switches.h"
#include "core/primary_counters.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "geometry/navigation_fixtures.h"
#include "output/scorer_accumulator.h"
#include "support/temp_dir.h"

namespace brix {
namespace {

// averageAccumulatorsOverIterations divides every accumulated map in place by the iteration count.
// One pass divides by nothing, and three turn {3, 6, 9} into {1, 2, 3} and 8 into 8/3.
TEST(EndOfRun, IterationsDivideTheAccumulatorsIntoMeans) {
  std::vector<double> a{3, 6, 9}, b{4, 8};
  scorerAccumulator[1][0] = tag_DenseMap{3, 1, a.data()};
  scorerAccumulator[2][3] = tag_DenseMap{1, 2, b.data()};
  averageAccumulatorsOverIterations(1);  // one pass: unchanged
  EXPECT_EQ(a, (std::vector<double>{3, 6, 9}));
  averageAccumulatorsOverIterations(3);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
  EXPECT_NEAR(b[1], 8.0 / 3, 1e-15);
  // The global map still points into the local vectors, so it is cleared before they go out of
  // scope.
  scorerAccumulator.clear();
}

// Percentages are taken of the wallclock argument, 61 s. Tracking is 5/61 = 8.2%, and "other" is
// 61 - 2 - 5 - 1 = 53 s, or 86.9%. The rate is 1000 primaries / 5 s = 200 per second, and 5 s /
// 1000 gives 5.0 ms per primary.
TEST(EndOfRun, TimingSummaryListsThePhasesAndTheRates) {
  disableOutputColoring();
  runTimings = RunTimings{};
  runTimings.initialization = 2;
  runTimings.tracking = 5;
  runTimings.writingOutput = 1;
  numprimtot = 1000;
  pthreads_max_num = 4;
  nprimBenchmark = -1;
  ::testing::internal::CaptureStdout();
  printTimingSummary(61);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Running config (PTHREADS,GPU): 4,0\n    Num of CPU threads = 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      initialization    2.00 s   3.3%\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("PB skimming"), std::string::npos);  // no skimming time
  EXPECT_NE(out.find("            tracking    5.00 s   8.2%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("               other   53.00 s  86.9%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Number of primary particles:   1.00e+03\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tracking rate:   2.00e+02 primary/s\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Track time per primary:     5.0 ms\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Run wallclock time: 61 s =   1.0 min\n"), std::string::npos) << out;
  ::testing::internal::CaptureStdout();
  // At 30 s the wallclock line has no minutes part, while 61 s added "= 1.0 min".
  printTimingSummary(30);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Run wallclock time: 30 s\n"), std::string::npos);
  // numprimtot is global, so it is reset for the tests that follow.
  numprimtot = 0;
}

class EndOfRunOutput : public regiontest::RegionTableTest {};

TEST_F(EndOfRunOutput, OutputWritesTheScoreMapsAndTheDoseLink) {
  brixtest::TempDir dir;
  outputDir = dir.str();
  lOutput_mhd = true;
  for (int& v : Verbose) v = 0;
  disableOutputColoring();
  regiontest::BoxSpec b;
  b.id = "Phantom";
  b.L = {0.1f, 0.1f, 0.2f};
  b.nn = {1, 1, 2};
  Region& r = region(add(b));
  r.rho[0] = 1;
  r.scorerManager.scorers[r.addScorer(doseScorer)].outputRequested = true;
  std::vector<double> edep{1, 2};
  scorerAccumulator[r.ireg][r.findScorerIndex(eDepScorer)] = tag_DenseMap{2, 1, edep.data()};
  ::testing::internal::CaptureStdout();
  writeRunOutput();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Writing output: OK"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("score/Phantom.Dose.mhd")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("Dose.mhd")));
  scorerAccumulator.clear();
}

}  // namespace
}  // namespace brix
