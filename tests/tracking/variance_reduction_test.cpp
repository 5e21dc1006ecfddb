// Variance-reduction iterations: the block and its modes, the primaries per beam and per iteration, the
// per-voxel statistics against sample means and deviations computed here, the stopping rule (cap, goal,
// stop file), the iteration log and the two maps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "formats/map3d.h"
#include "geometry/navigation_fixtures.h"
#include "input/parsed_block.h"
#include "support/metaimage.h"
#include "support/temp_dir.h"
#include "tracking/variance_reduction.h"

namespace brix {
namespace {

using regiontest::BoxSpec;
using regiontest::RegionTableTest;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The Room and a 4-voxel "Phantom" scoring dose; four beams in the plan.
class VarianceReduction : public RegionTableTest {
 protected:
  brixtest::TempDir dir;

  void SetUp() override {
    RegionTableTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    outputDir = dir.str();
    lScoringij = false;
    BoxSpec s;
    s.id = "Phantom";
    s.nn = {4, 1, 1};
    s.L = {0.4f, 0.1f, 0.1f};
    region(add(s)).addScorer(doseScorer);
    penbeams.clear();
    const float N[4] = {1000, 250, 50, 7};
    for (int i = 0; i < 4; ++i) {
      PencilBeam b;
      b.N = N[i];
      b.nprim = 10 * (i + 1);
      penbeams.push_back(b);
    }
    resetVarianceReduction(0);
  }
  void TearDown() override {
    flog.close();
    penbeams.clear();
    lVarianceReduction = false;
    niternow = 0;
    RegionTableTest::TearDown();
  }
  static void input(const std::string& text) {
    gBRIX = ParsedBlock();
    gBRIX.init("brix.inp", text, 1, 0);
  }
  // Feeds one iteration's dose map; returns what was printed.
  static std::string iterate(std::vector<double> dose) {
    tag_DenseMap D{static_cast<uint32_t>(dose.size()), 1, dose.data()};
    ::testing::internal::CaptureStdout();
    addDoseAndCheckVariance(D);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string log() const { return brixtest::readFile(dir.file("log/iterations.txt")); }
  std::vector<int32_t> nprims() const {
    std::vector<int32_t> v;
    for (const PencilBeam& b : penbeams) v.push_back(b.nprim);
    return v;
  }
};

TEST_F(VarianceReduction, WithoutTheBlockOnePassAndNothingElse) {
  input("nprim = 5\n");
  initVarianceReductionModel();
  EXPECT_FALSE(lVarianceReduction);
  EXPECT_TRUE(keepIterating());
  incIterations();
  EXPECT_FALSE(keepIterating());
  EXPECT_EQ(getNumIterations(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("log/iterations.txt")));
  EXPECT_EQ(nprims(), (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST_F(VarianceReduction, ModesSettingsAndPrimariesPerBeam) {
  struct Case {
    const char* block;
    int mode;
    int iterations;
    bool stratified, local;
    float DD, DCO, DGRef;
    std::vector<int32_t> nprim;  // per beam after the rescaling
  };
  const Case cases[] = {
      // Mode 1 keeps the user's primaries unless stratification is asked for; then the largest-fluence
      // beam keeps the largest primary number (40) and the others scale with N: 40 x N / 1000, at least 1.
      {"maxNumIterations = 4", 1, 4, false, false, 0, 0.5f, -1, {10, 20, 30, 40}},
      {"lStratifiedSampling = true", 1, 100, true, false, 0, 0.5f, -1, {40, 10, 2, 1}},
      // Mode 2, 20 % of the plan over 10 iterations: trunc(0.02 N), at least 1; stratified whatever is given.
      {"recalculationPrimaryPercentage = 20", 2, 10, true, false, 0, 0.5f, -1, {20, 5, 1, 1}},
      {"recalculationPrimaryPercentage = 20 ; lStratifiedSampling = false ; maxNumIterations = 5", 2, 5, true, false,
       0, 0.5f, -1, {40, 10, 2, 1}},
      // Mode 3: a goal for the mean-dose error.
      {"DD = 2 ; DCO = 20 ; DDType = local", 3, 100, true, true, 0.02f, 0.2f, -1, {40, 10, 2, 1}},
      {"DD = 1 ; DGRef = 2 ; DDType = L ; lStratifiedSampling = false", 3, 100, false, true, 0.01f, 0.5f, 2,
       {10, 20, 30, 40}},
      {"DD = 1 ; DDType = Global", 3, 100, true, false, 0.01f, 0.5f, -1, {40, 10, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    SetUp();
    input(std::string("varianceReduction: ") + c.block + "\n");
    initVarianceReductionModel();
    EXPECT_TRUE(lVarianceReduction);
    EXPECT_EQ(varRed_Mode, c.mode);
    EXPECT_EQ(numitermax, c.iterations);
    EXPECT_EQ(lStratifiedSampling, c.stratified);
    EXPECT_EQ(varRed_DDLocal, c.local);
    EXPECT_FLOAT_EQ(varRed_DD, c.DD);
    EXPECT_FLOAT_EQ(varRed_DCO, c.DCO);
    EXPECT_FLOAT_EQ(varRed_DGRef, c.DGRef);
    EXPECT_EQ(nprims(), c.nprim);
    int64_t sum = 0;
    for (int32_t n : c.nprim) sum += n;
    EXPECT_EQ(numPrimaryPerIteration, sum);
    EXPECT_DOUBLE_EQ(ntotActualPrimary, 1307.0);
    const std::vector<std::string> head = lines(log());
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(head[3], "# iteration (#); prim percentage (%); Dmax (Gy); max D mean error (%)");
    TearDown();
  }
  // A beam not marked for delivery keeps its primaries and does not count.
  SetUp();
  penbeams[3].lDeliver = false;
  input("varianceReduction: recalculationPrimaryPercentage = 20\n");
  initVarianceReductionModel();
  EXPECT_EQ(nprims(), (std::vector<int32_t>{20, 5, 1, 40}));
  EXPECT_DOUBLE_EQ(ntotActualPrimary, 1300.0);
  EXPECT_EQ(lines(log())[0], "# mode: Recalculation Percentage");
}

TEST_F(VarianceReduction, BlockErrorsEndTheRun) {
  struct Case {
    const char* input;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"varianceReduction: DCO = 0\n", 1, "Percentage range error: "},
      {"varianceReduction: DD = 150\n", 1, "Percentage range error: "},
      {"varianceReduction: DGRef = 0\n", 1, "Percentage range error: "},
      {"varianceReduction: recalculationPrimaryPercentage = 120\n", 1, "Percentage range error: "},
      {"varianceReduction: DDType = X\n", 1, "Unknown DDType: X\nallowed values are = G\\|Global\\|L\\|Local"},
      {"varianceReduction: DD = 1 ; DD = 2\n", 1, "Error:  "},
      {"varianceReduction: maxNumIterations = 0\n", 1, "maxNumIterations must be at least 1"},
      {"varianceReduction: DDtype = G ; DD = 1\n", 1, "Unknown parameters were found, which have not been parsed"},
      {"varianceReduction: DD = 1\nvarianceReduction: DD = 2\n", 1,
       "only one varianceReduction block is allowed in input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    input(c.input);
    EXPECT_EXIT(initVarianceReductionModel(), ::testing::ExitedWithCode(c.status), c.message);
  }
  // Stratification needs fluences: a plan whose largest fluence is 1 is refused (status -1).
  for (PencilBeam& b : penbeams) b.N = 1;
  input("varianceReduction: lStratifiedSampling = true\n");
  EXPECT_EXIT(initVarianceReductionModel(), ::testing::ExitedWithCode(255),
              "stratified sampling requested but max PB fluence is 1");
}

TEST_F(VarianceReduction, PrerequisitesRefusedWithAnErrorStatus) {
  input("varianceReduction: DD = 1\n");
  lScoringij = true;
  EXPECT_EXIT(initVarianceReductionModel(), ::testing::ExitedWithCode(1),
              "Variance reduction does not allow ij-scoring");
  lScoringij = false;
  regManager.regions[1].scorerManager.clearScorers();
  EXPECT_EXIT(initVarianceReductionModel(), ::testing::ExitedWithCode(1),
              "Variance reduction requires dose scorer for Phantom!");
}

TEST_F(VarianceReduction, StatisticsLogAndMapsAgainstSampleMeanAndDeviation) {
  input("varianceReduction: maxNumIterations = 3 ; lWriteDoseStdev = true ; lWriteDoseMeanError = true\n");
  initVarianceReductionModel();
  const std::vector<std::vector<double>> samples = {
      {1.0, 0.4, 0.1, 0.0}, {1.2, 0.5, 0.1, 0.0}, {0.8, 0.6, 0.1, 0.0}};
  ASSERT_TRUE(keepIterating());
  EXPECT_NE(iterate(samples[0]).find("iteration: 1 out of 3 <-- no statistical info yet"), std::string::npos);
  EXPECT_EQ(lines(log()).size(), 4u);  // no line for the first sample
  ASSERT_TRUE(keepIterating());
  iterate(samples[1]);
  ASSERT_TRUE(keepIterating());  // modes 1 and 2 run to the cap
  iterate(samples[2]);
  EXPECT_FALSE(keepIterating());
  EXPECT_EQ(getNumIterations(), 3);

  // Sample mean and sample standard deviation (n - 1) per voxel, computed here.
  const double n = 3;
  std::vector<double> mean(4), sd(4);
  for (std::size_t i = 0; i < 4; ++i) {
    for (const auto& s : samples) mean[i] += s[i] / n;
    double ss = 0;
    for (const auto& s : samples) ss += (s[i] - mean[i]) * (s[i] - mean[i]);
    sd[i] = std::sqrt(ss / (n - 1));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(dose_mean[i], mean[i], 1e-12);
    EXPECT_NEAR(dose_stdev[i], sd[i], 1e-12);
  }
  EXPECT_NEAR(sd[0], 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(dmax, 1.0);
  // Cut-off 50 % of 1 Gy: voxels 0 and 1; the largest error of the mean (GLOBAL) is 0.2 / sqrt(3) / 1 Gy.
  EXPECT_EQ(nvxlAboveDCO, 2u);
  EXPECT_NEAR(maxDD, 0.2 / std::sqrt(3.0), 1e-12);
  const std::vector<std::string> L = lines(log());
  ASSERT_EQ(L.size(), 6u);
  std::istringstream last(L[5]);
  double it, perc, dm, err;
  last >> it >> perc >> dm >> err;
  EXPECT_EQ(it, 3);
  EXPECT_NEAR(perc, 3 * 100.0 * 100 / 1307, 1e-3);  // 100 primaries per iteration of 1307 particles
  EXPECT_NEAR(dm, 1.0, 1e-6);
  EXPECT_NEAR(err, 100 * 0.2 / std::sqrt(3.0), 1e-4);

  // The maps: the deviation, and the error of the mean = deviation / sqrt(iterations).
  writeVarianceReductionFiles();
  const brixtest::MetaImage stdev = brixtest::readMetaImage(dir.file("DoseStdev.mhd"));
  const brixtest::MetaImage error = brixtest::readMetaImage(dir.file("DoseMeanError.mhd"));
  ASSERT_TRUE(stdev.ok && error.ok) << stdev.error << error.error;
  ASSERT_EQ(stdev.values.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(stdev.at(i, 0, 0), sd[std::size_t(i)], 1e-6);
    EXPECT_NEAR(error.at(i, 0, 0), sd[std::size_t(i)] / std::sqrt(n), 1e-6);
  }
}

TEST_F(VarianceReduction, GoalModeStopsAsSoonAsEveryVoxelAboveTheCutOffMeetsTheGoal) {
  // LOCAL goal of 5 % over voxels at or above 50 % of the maximum; voxel 3 is below the cut-off and noisy.
  input("varianceReduction: DD = 5 ; DDType = L ; maxNumIterations = 50\n");
  initVarianceReductionModel();
  iterate({1.0, 0.8, 0.5, 0.0});
  EXPECT_TRUE(keepIterating());  // no statistics after one sample
  // Second sample: voxel 0 differs by 30 %: error sd/sqrt(2)/mean = 0.212/sqrt(2)/1.15 = 13 % > 5 %.
  const std::string out = iterate({1.3, 0.8, 0.5, 0.3});
  EXPECT_NE(out.find("iteration: 2 Dmax now="), std::string::npos);  // no "out of" in mode 3
  EXPECT_EQ(nvxlAboveDD, 1u);
  EXPECT_TRUE(keepIterating());
  // With samples 1.0, 1.3 and then 1.15 each time the mean stays 1.15 and after k samples
  // sd = 0.2121 / sqrt(k - 1), so the error of the mean is 0.18446 / sqrt(k (k - 1)): 5.3 % at k = 4,
  // 4.1 % at k = 5, where the loop ends, long before the cap of 50.
  int it = 2;
  while (keepIterating()) {
    iterate({1.15, 0.8, 0.5, 0.0});
    ++it;
    ASSERT_LT(it, 50);
  }
  EXPECT_EQ(it, 5);
  EXPECT_EQ(nvxlAboveDD, 0u);
  EXPECT_NEAR(maxDD, 0.18446 / std::sqrt(20.0), 1e-4);
  EXPECT_EQ(getNumIterations(), 5);
}

TEST_F(VarianceReduction, StopFileEndsTheIterationsAndIsRemoved) {
  input("varianceReduction: maxNumIterations = 10\n");
  initVarianceReductionModel();
  iterate({1, 1, 1, 1});
  iterate({1, 2, 1, 1});
  ASSERT_TRUE(keepIterating());
  setFileFlag(kStopIterationsFlag);
  ASSERT_TRUE(std::filesystem::exists(dir.file("brixstopiterations")));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(keepIterating());
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Manual stopping of iterations: convergence not reached!"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("brixstopiterations")));
  EXPECT_EQ(getNumIterations(), 2);
}

TEST_F(VarianceReduction, OneIterationCapRunsOnceWithoutStatistics) {
  input("varianceReduction: maxNumIterations = 1\n");
  initVarianceReductionModel();
  ASSERT_TRUE(keepIterating());
  EXPECT_NE(iterate({2, 2, 2, 2}).find(" <-- no statistical info yet"), std::string::npos);
  EXPECT_FALSE(keepIterating());
  EXPECT_EQ(lines(log()).size(), 4u);
}

// The deviation and error maps are written in every map format the run asks for: with map3d output on, a
// map3d file of the same values beside each MetaImage one.
TEST_F(VarianceReduction, ErrorMapsAreWrittenInMapThreeDOutputToo) {
  input("varianceReduction: maxNumIterations = 3 ; lWriteDoseStdev = true ; lWriteDoseMeanError = true\n");
  initVarianceReductionModel();
  for (const std::vector<double>& d : {std::vector<double>{1.0, 0.4, 0.1, 0.0}, {1.2, 0.5, 0.1, 0.0}}) {
    ASSERT_TRUE(keepIterating());
    iterate(d);
  }
  lOutput_m3d = true;
  writeVarianceReductionFiles();
  lOutput_m3d = false;
  for (const char* name : {"DoseStdev", "DoseMeanError"}) {
    SCOPED_TRACE(name);
    const brixtest::MetaImage mhd = brixtest::readMetaImage(dir.file(std::string(name) + ".mhd"));
    ASSERT_TRUE(mhd.ok) << mhd.error;
    StructMap3d m{};
    ASSERT_EQ(map3d_read(dir.file(std::string(name) + ".m3d").c_str(), m), 0);
    ASSERT_EQ(m.count, 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<const float*>(m.data)[i], mhd.values[i]) << i;
    delete[] static_cast<char*>(m.data);
  }
}

}  // namespace
}  // namespace brix
