#include "core/lookup_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace brix {
namespace {

using ::testing::ExitedWithCode;

TEST(LUT1DTest, ConstructionFromArraysSetsUpTheTable) {
  LUT1D t({1, 1, 2}, {10, 20, 30});
  EXPECT_EQ(t.np, 2);
  EXPECT_EQ(t.x, (std::vector<float>{1, 2}));
  EXPECT_EQ(t.f, (std::vector<float>{10, 30}));
  EXPECT_EQ(t.file, "fromMemoryBuffer");
  EXPECT_EQ(t.xmin, 1);
  EXPECT_EQ(t.xmax, 2);
  EXPECT_EQ(t.fmin, 10);
  EXPECT_EQ(t.fmax, 30);
  EXPECT_EQ(t.samplingMode, 0);
  EXPECT_EQ(t.lowerMode, -1);
  EXPECT_EQ(t.upperMode, -1);

  LUT1D d;
  EXPECT_EQ(d.samplingMode, -1);
  EXPECT_EQ(d.lowerMode, -1);
  EXPECT_EQ(d.upperMode, -1);
  d.setup();  // an empty table becomes the single point (0, 0)
  EXPECT_EQ(d.np, 1);
  EXPECT_EQ(d.x, std::vector<float>{0});
  EXPECT_EQ(d.lookup(0), 0);
}

TEST(LUT1DTest, CoincidentPointsAreComparedWithTheOriginalPredecessor) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  LUT1D t;
  t.x = {0, 0, 0, 1, 2, 2, nan, nan, 5};
  t.f = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  t.removeCoincidentPoints();
  ASSERT_EQ(t.x.size(), 6u);
  EXPECT_EQ(t.f, (std::vector<float>{1, 4, 5, 7, 8, 9}));  // NaN never equals its predecessor
  EXPECT_TRUE(t.hasNAN());
}

TEST(LUT1DTest, LookupInsideTheRangeAndAtItsEnds) {
  LUT1D t({0, 1, 3, 4}, {0, 10, 30, -10});
  struct Case {
    float x, f;
  } cases[] = {{0, 0}, {0.25f, 2.5f}, {1, 10}, {2, 20}, {3.5f, 10}, {4, -10}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(t.lookup(c.x), c.f) << c.x;
  // At xmax the last ordinate comes back even with the error rule above the range.
  EXPECT_EQ(t.upperMode, -1);
  EXPECT_EQ(t.lookup(4), -10);
}

TEST(LUT1DTest, RangeRules) {
  LUT1D t({1, 2}, {5, 7});
  t.clamp();
  EXPECT_EQ(t.lookup(0.5f), 5);
  EXPECT_EQ(t.lookup(9), 7);
  t.cutoffLower(0);
  t.cutoffUpper(5);
  EXPECT_EQ(t.lookup(0.999f), 0);
  EXPECT_EQ(t.lookup(2.001f), 5);
  EXPECT_EQ(t.lookup(std::numeric_limits<float>::quiet_NaN()), 5);  // NaN falls to the upper rule
  LUT1D u({1, 2}, {5, 7});
  u.clampUpper();
  EXPECT_EQ(u.lowerMode, -1);
  EXPECT_EQ(u.upperValue, 7);
  u.clampLower();
  EXPECT_EQ(u.lowerValue, 5);
}

TEST(LUT1DDeathTest, DomainErrorsEndWithStatusOne) {
  LUT1D t({1, 2}, {5, 7});
  EXPECT_EXIT(t.lookup(0.99f), ExitedWithCode(1),
              "LUT domain error: x<xmin and no extrapolation allowed\n0.99 1\n");
  EXPECT_EXIT(t.lookup(2.5f), ExitedWithCode(1),
              "LUT domain error: x>xmax and no extrapolation allowed\n2.5 2\n0.5\n");
  LUT1D u({1, 2}, {5, 7});
  u.lowerMode = 1;  // the line to zero is only known to positive-domain tables
  u.upperMode = 1;
  EXPECT_EXIT(u.lookup(0.5f), ExitedWithCode(1), "LUT: non implemented case");
  EXPECT_EXIT(u.lookup(3.0f), ExitedWithCode(1), "LUT: non implemented case");
}

TEST(PositiveDomainLUT1DTest, StraightLineToTheValueAtZero) {
  PositiveDomainLUT1D t({1, 3}, {2, 4});
  EXPECT_EQ(t.valueAtZero, 0);
  t.linearExtrapolationToZero(0);
  EXPECT_EQ(t.lowerMode, 1);
  EXPECT_FLOAT_EQ(t.lookup(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(t.lookup(-0.5f), -1.0f);  // the line continues below 0
  EXPECT_FLOAT_EQ(t.lookup(2.0f), 3.0f);
  t.linearExtrapolationToZero(1);
  EXPECT_FLOAT_EQ(t.lookup(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(t.lookup(0.5f), 1.5f);

  PositiveDomainLUT1D copy = t;  // copies keep the value at zero
  EXPECT_EQ(copy.valueAtZero, 1);
  EXPECT_FLOAT_EQ(copy.lookup(0.5f), 1.5f);

  t.upperMode = 1;
  EXPECT_EXIT(t.lookup(3.5f), ExitedWithCode(1), "LUT: upper bound linear extrapolation non implemented yet");
  EXPECT_FLOAT_EQ(t.lookup(3.0f), 4.0f);
}

TEST(LUT1DTest, LinearResampleLogOntoThirtyPointsPerDecade) {
  // f = 2x + 1 is reproduced exactly by linear interpolation, so every resampled value is known.
  LUT1D t({1, 2, 5, 10}, {3, 5, 11, 21});
  t.linearResampleLog(30);
  ASSERT_EQ(t.np, 31);
  EXPECT_EQ(t.x.front(), 1.0f);
  EXPECT_EQ(t.x.back(), 10.0f);
  EXPECT_EQ(t.samplingMode, 2);
  EXPECT_FLOAT_EQ(t.fLog2Idx, 30.0f / std::log(10.0f));
  for (int i = 0; i < t.np; ++i) {
    EXPECT_NEAR(t.x[i], std::pow(10.0, i / 30.0), 1e-6 * t.x[i]) << i;
    EXPECT_NEAR(t.f[i], 2 * t.x[i] + 1, 1e-5 * t.f[i]) << i;
  }
  // Lookups on the logarithmic grid agree with the line everywhere.
  for (float xv = 1; xv <= 10; xv += 0.173f) EXPECT_NEAR(t.lookup(xv), 2 * xv + 1, 2e-5 * (2 * xv + 1)) << xv;

  LUT1D two({1, 1.5f, 2}, {0, 1, 4});  // one point per decade from 1 to 2: m = 0
  two.linearResampleLog(1);
  EXPECT_EQ(two.x, (std::vector<float>{1, 2}));
  EXPECT_EQ(two.f, (std::vector<float>{0, 4}));
  EXPECT_EQ(two.samplingMode, 2);
  EXPECT_FLOAT_EQ(two.fLog2Idx, 1.0f / std::log(2.0f));
}

TEST(LUT1DTest, SplineResampleLogFollowsASmoothCurve) {
  // A power law like a stopping power, S = 260 T^-0.78 (T in MeV), tabulated at 10 points per decade
  // from 1 to 1000 MeV, resampled with the natural spline at 100 per decade. In exact arithmetic the
  // natural spline through this table is off by at most 1.1e-3 between 1.5 and 700 MeV and by 4.8e-3 in
  // the first interval, where its end condition S'' = 0 is wrong; single precision adds ~1e-6. The
  // tolerances are 0.3% inside and 1% at the ends.
  auto S = [](double T) { return 260.0 * std::pow(T, -0.78); };
  std::vector<float> xs, fs;
  for (int i = 0; i <= 30; ++i) {
    double T = std::pow(10.0, i / 10.0);
    xs.push_back(static_cast<float>(T));
    fs.push_back(static_cast<float>(S(T)));
  }
  LUT1D t(xs, fs);
  t.splineResampleLog(100);
  const float decades = std::log10(t.xmax / t.xmin);
  ASSERT_EQ(t.np, 301) << decades;
  EXPECT_EQ(t.samplingMode, 2);
  EXPECT_FLOAT_EQ(t.fLog2Idx, 300.0f / std::log(t.xmax / t.xmin));
  EXPECT_NEAR(t.x.front(), 1.0f, 1e-6);
  EXPECT_NEAR(t.x.back(), 1000.0f, 1e-3);
  for (int i = 0; i < t.np; ++i) {
    double rel = std::abs(t.f[i] / S(t.x[i]) - 1);
    double tol = (t.x[i] < 1.5 || t.x[i] > 700) ? 0.01 : 0.003;
    EXPECT_LT(rel, tol) << "T = " << t.x[i];
  }
  // Nodes of the old table are met where the new grid hits them (every decade).
  EXPECT_NEAR(t.lookup(10.0f), S(10.0), 1e-4 * S(10.0));
  EXPECT_NEAR(t.lookup(100.0f), S(100.0), 1e-4 * S(100.0));
}

// Found by fuzzing the built-in stopping-power file: a table from 1e-30 to 1e30 has a ratio beyond the
// float range, whose infinite decade count was converted to int undefinedly. 60 decades at 2 per decade.
TEST(LUT1DTest, LogResamplingOfMoreThanThirtyEightDecades) {
  LUT1D spline({1e-30f, 1.f, 1e30f}, {3.f, 2.f, 1.f});
  spline.splineResampleLog(2);
  EXPECT_EQ(spline.np, 121);
  EXPECT_FLOAT_EQ(spline.x.front(), 1e-30f);
  LUT1D linear({1e-30f, 1e30f}, {1.f, 1.f});
  linear.linearResampleLog(2);
  EXPECT_EQ(linear.np, 121);
  EXPECT_EQ(linear.f[60], 1.f);
}

TEST(LUT1DTest, LinearGridsAndTheirSummaries) {
  LUT1D t({0, 2, 4}, {1, 5, 1});
  testing::internal::CaptureStdout();
  t.linearResampleLin(8);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "file: fromMemoryBuffer\nnum points: 3\nx    range: 0,4\nf(x) range: 1,5\n"
            "file: fromMemoryBuffer\nnum points: 9\nx    range: 0,4\nf(x) range: 1,5\n");
  EXPECT_EQ(t.samplingMode, 1);
  EXPECT_FLOAT_EQ(t.fLin2Idx, 2.0f);
  EXPECT_FLOAT_EQ(t.f[1], 2.0f);
  EXPECT_FLOAT_EQ(t.lookup(3.25f), 2.5f);
  EXPECT_FLOAT_EQ(t.lookup(0.1f), 1.2f);

  // The natural spline of three points: y2 = (0, -3, 0) for this symmetric table, so at x = 1
  // y = 3 + (-(1/2)^3 + 1/2) * (-3) * 4 / 6 = 3.75 (half-way between the first two nodes).
  LUT1D s({0, 2, 4}, {1, 5, 1});
  s.splineResampleLin(4);
  EXPECT_EQ(s.np, 5);
  EXPECT_EQ(s.samplingMode, 1);
  EXPECT_FLOAT_EQ(s.fLin2Idx, 1.0f);
  EXPECT_FLOAT_EQ(s.f[1], 3.75f);
  EXPECT_FLOAT_EQ(s.f[2], 5.0f);
  EXPECT_FLOAT_EQ(s.f[3], 3.75f);
  // Negative interval counts produce no point: the table collapses to (0, 0).
  LUT1D n({1, 2}, {3, 4});
  n.splineResampleLin(-1);
  EXPECT_EQ(n.np, 1);
  EXPECT_EQ(n.x, std::vector<float>{0});
}

TEST(LUT1DTest, PointRemovalResetAndNaNChecks) {
  LUT1D t({1, 2, 3, 4}, {4, 3, 2, 1});
  t.linearResampleLog(10);
  EXPECT_EQ(t.samplingMode, 2);
  t.removeFirstPoint();
  EXPECT_EQ(t.samplingMode, 0);  // a grid mode is valid only for its own grid
  t = LUT1D({1, 2, 3, 4}, {4, 3, 2, 1});
  t.removeFirstPoint();
  t.removeLastPoint();
  EXPECT_EQ(t.x, (std::vector<float>{2, 3}));
  EXPECT_EQ(t.np, 2);
  EXPECT_EQ(t.fmin, 2);
  EXPECT_EQ(t.fmax, 3);
  EXPECT_FALSE(t.hasNAN());
  t.upperValue = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(t.hasNAN());
  t.cutoffLower(-2);
  t.reset();
  EXPECT_EQ(t.np, 0);
  EXPECT_TRUE(t.x.empty());
  EXPECT_EQ(t.xmax, 0);
  EXPECT_EQ(t.lowerMode, 0);  // rules and file survive a reset
  EXPECT_EQ(t.lowerValue, -2);
  EXPECT_EQ(t.file, "fromMemoryBuffer");
}

TEST(LUT1DDeathTest, LogarithmicGridNeedsPositiveAbscissae) {
  LUT1D t({0, 1, 10}, {1, 2, 3});
  EXPECT_EXIT(t.linearResampleLog(10), ExitedWithCode(1), "logarithmic grid");
  EXPECT_EXIT(t.splineResampleLog(10), ExitedWithCode(1), "starts at 0");
}

// Table files written into a fresh temporary folder.
class LUT1DFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brix_lut_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(LUT1DFileTest, LoadsTwoColumnsSkippingCommentsAndBlankLines) {
  std::string path = write("sp.txt",
                           "# energy [MeV]  stopping power [MeV cm2/g]\n"
                           "  1\t260.8\n"
                           "\n"
                           "10   45.67\n"
                           "   % another comment\n"
                           "1e2 7.289\n");
  LUT1D t;
  t.loadtxt(path, true, 0, {"#", "%"});
  t.setup();
  EXPECT_EQ(t.file, path);
  EXPECT_EQ(t.np, 3);
  EXPECT_EQ(t.x, (std::vector<float>{1, 10, 100}));
  EXPECT_EQ(t.f, (std::vector<float>{260.8f, 45.67f, 7.289f}));

  // A second load appends.
  std::string more = write("more.txt", "200 4.4\n");
  t.loadtxt(more, false, 0, {});
  t.setup();
  EXPECT_EQ(t.np, 4);
  EXPECT_EQ(t.file, more);
  EXPECT_FLOAT_EQ(t.lookup(150), (7.289f + 4.4f) / 2);
}

TEST_F(LUT1DFileTest, LoadFailuresNameTheFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    bool skipBlank;
    std::vector<std::string> markers;
    std::string message;
  } cases[] = {
      // Lines count from 1, as an editor shows them.
      {"three.txt", "1 2\n3 4 5\n", false, {}, "two columns needed: check @ at line 2"},
      {"word.txt", "1 2\n2 3\n3 four\n", false, {}, "non numeric value in @ at line 3"},
      {"tail.txt", "1 2x\n", false, {}, "non numeric value in @ at line 1"},
      {"blank.txt", "1 2\n   \n3 4\n", false, {}, "two columns needed: check @ at line 2"},
      {"comment.txt", "# energy dose\n1 2\n", false, {}, "two columns needed: check @ at line 1"},
      {"crlfword.txt", "1 2\r\n2 x\r\n", false, {}, "non numeric value in @ at line 2"},
      {"empty.txt", "", false, {}, "empty file @"},
      {"emptyskip.txt", "", true, {}, "empty file @"},
      {"twoblank.txt", "1 2\n\n", false, {}, "two columns needed: check @ at line 2"},
      {"onlycomments.txt", "# a\n\n# b\n", true, {"#"}, "empty file @"},
  };
  for (const Case& c : cases) {
    std::string path = write(c.name, c.text);
    std::string message = c.message;
    message.replace(message.find('@'), 1, path);
    LUT1D t;
    EXPECT_EXIT(t.loadtxt(path, c.skipBlank, 0, c.markers), ExitedWithCode(1),
                "Error in reading file for input " + path + "\n(.*)" + message)
        << c.name;
  }
  LUT1D t;
  std::string missing = dir_ + "/missing.txt";
  EXPECT_EXIT(t.loadtxt(missing, false, 0, {}), ExitedWithCode(1),
              "\tError: could not open file: " + missing + "\n(.*)Error in reading file for input " + missing +
                  "\n(.*)" +
                  "could not open input file: " + missing);
  EXPECT_EXIT(t.loadtxt(dir_, false, 0, {}), ExitedWithCode(1), "could not open input file: " + dir_);
}

TEST_F(LUT1DFileTest, FinalLineEndIsNotABlankLine) {
  // A CRLF file reads as its LF twin.
  for (const char* text : {"1 2\n3 4\n", "1 2\n3 4", "1 2\r\n3 4\r\n", "1 2\r\n3 4"}) {
    std::string path = write("t.txt", text);
    LUT1D t;
    t.loadtxt(path, false, 0, {});
    t.setup();
    EXPECT_EQ(t.np, 2) << text;
  }
}

// A table saved with a byte-order mark (a Windows editor, a spreadsheet export) reads as its twin without
// one; the mark anywhere else is a bad byte of its line, and the refusal names it.
TEST_F(LUT1DFileTest, AByteOrderMarkStartingTheFileIsTheWritersMark) {
  for (const char* text : {"\xEF\xBB\xBF" "1 2\r\n3 4\r\n", "\xEF\xBB\xBF# E S\n1 2\n3 4\n"}) {
    LUT1D t;
    t.loadtxt(write("bom.txt", text), true, 0, {"#"});
    t.setup();
    EXPECT_EQ(t.x, (std::vector<float>{1, 3})) << text;
    EXPECT_EQ(t.f, (std::vector<float>{2, 4})) << text;
  }
  const std::string path = write("midline.txt", "1 2\n\xEF\xBB\xBF" "3 4\n");
  LUT1D t;
  EXPECT_EXIT(t.loadtxt(path, true, 0, {"#"}), ExitedWithCode(1),
              "non numeric value in " + path + " at line 2 \\(it holds a byte-order mark, U\\+FEFF");
}

TEST_F(LUT1DFileTest, BlankLinesPassWithSkipBlank) {
  std::string path = write("blank.txt", "1 2\n   \n\t\n3 4\n");
  LUT1D t;
  t.loadtxt(path, true, 0, {});
  t.setup();
  EXPECT_EQ(t.np, 2);
  EXPECT_FLOAT_EQ(t.lookup(2), 3);
}

}  // namespace
}  // namespace brix
