// Verbosity at start-up: the order of its sources (default, environment, input directives, option).
#include "app/verbosity_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/verbosity.h"
#include "input/parsed_block.h"

namespace brix {
namespace {

using Levels = std::array<int, kNumVerboseSections>;

Levels current() {
  Levels l{};
  for (int i = 0; i < kNumVerboseSections; ++i) l[i] = Verbose[i];
  return l;
}

Levels all(int v) {
  Levels l{};
  l.fill(v);
  return l;
}

Levels with(Levels l, std::initializer_list<std::pair<int, int>> changes) {
  for (auto [i, v] : changes) l[i] = v;
  return l;
}

struct Verbosity : ::testing::Test {
  void SetUp() override {
    saved = current();
    if (const char* v = std::getenv("BRIX_VERBOSE")) savedEnv = v, hadEnv = true;
    unsetenv("BRIX_VERBOSE");
    savedComments = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
  }
  void TearDown() override {
    for (int i = 0; i < kNumVerboseSections; ++i) Verbose[i] = saved[i];
    if (hadEnv)
      setenv("BRIX_VERBOSE", savedEnv.c_str(), 1);
    else
      unsetenv("BRIX_VERBOSE");
    gBRIX.init("brix", "", 1, 0);
    ParsedBlock::comments = savedComments;
  }
  Levels saved{};
  std::string savedEnv;
  bool hadEnv = false;
  std::vector<std::string> savedComments;
};

TEST_F(Verbosity, StartUpOrderDefaultEnvironmentInputOption) {
  gBRIX.init("brix", "nprim = 5\n", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(current(), all(3));

  setenv("BRIX_VERBOSE", "4", 1);
  checkVerbosityLevels("", 1);
  EXPECT_EQ(current(), all(1));  // the option wins

  gBRIX.init("brix", "verbose: geometry 0\nnprim = 5\n", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(current(), with(all(4), {{kVerbosityGeometry, 0}}));
}

TEST_F(Verbosity, DirectivesApplyInInputOrderAndAnEmptyOneDoesNotRestartTheSearch) {
  gBRIX.init("brix", "verbose: all 1\nverbose:\nverbose: geometry 2\nnprim = 5\nverbose: geometry 5 source 0\n", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(current(), with(all(1), {{kVerbosityGeometry, 5}, {kVerbositySource, 0}}));
}

TEST_F(Verbosity, EmptyEnvironmentDirectiveIsIgnored) {
  setenv("BRIX_VERBOSE", "", 1);
  gBRIX.init("brix", "", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(current(), all(3));
}

TEST_F(Verbosity, MalformedEnvironmentDirectiveStopsTheRun) {
  setenv("BRIX_VERBOSE", "physics", 1);
  gBRIX.init("brix", "", 1, 0);
  EXPECT_EXIT(checkVerbosityLevels("", -1), ::testing::ExitedWithCode(1), "Error in parsing directive physics");
}

}  // namespace
}  // namespace brix
