// Verbosity at start-up: the order of its sources (default, environment, input directives, option).
#include "app/verbosity_levels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/parsed_block.h"
#include "support/verbosity_levels.h"

namespace brix {
namespace {

using brixtest::allLevels;
using brixtest::currentLevels;
using brixtest::withLevels;

// The start-up reads the input's "verbose:" directives: comment markers as a run sets them, and the input
// buffer emptied after each test.
struct Verbosity : brixtest::VerbosityTest {
  void SetUp() override {
    brixtest::VerbosityTest::SetUp();
    savedComments = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
  }
  void TearDown() override {
    gBRIX.init("brix", "", 1, 0);
    ParsedBlock::comments = savedComments;
    brixtest::VerbosityTest::TearDown();
  }
  std::vector<std::string> savedComments;
};

TEST_F(Verbosity, StartUpOrderDefaultEnvironmentInputOption) {
  gBRIX.init("brix", "nprim = 5\n", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(currentLevels(), allLevels(3));

  setenv("BRIX_VERBOSE", "4", 1);
  checkVerbosityLevels("", 1);
  EXPECT_EQ(currentLevels(), allLevels(1));  // the option wins

  gBRIX.init("brix", "verbose: geometry 0\nnprim = 5\n", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(currentLevels(), withLevels(allLevels(4), {{kVerbosityGeometry, 0}}));
}

TEST_F(Verbosity, DirectivesApplyInInputOrderAndAnEmptyOneDoesNotRestartTheSearch) {
  gBRIX.init("brix",
             "verbose: all 1\nverbose:\nverbose: geometry 2\nnprim = 5\nverbose: geometry 5 source 0\n", 1,
             0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(currentLevels(), withLevels(allLevels(1), {{kVerbosityGeometry, 5}, {kVerbositySource, 0}}));
}

TEST_F(Verbosity, EmptyEnvironmentDirectiveIsIgnored) {
  setenv("BRIX_VERBOSE", "", 1);
  gBRIX.init("brix", "", 1, 0);
  checkVerbosityLevels("", -1);
  EXPECT_EQ(currentLevels(), allLevels(3));
}

TEST_F(Verbosity, MalformedEnvironmentDirectiveStopsTheRun) {
  setenv("BRIX_VERBOSE", "physics", 1);
  gBRIX.init("brix", "", 1, 0);
  EXPECT_EXIT(checkVerbosityLevels("", -1), ::testing::ExitedWithCode(1),
              "Error in parsing directive physics");
}

}  // namespace
}  // namespace brix
