// Verbosity levels: the directive grammar and the separator line.
#include "core/verbosity.h"

#include <gtest/gtest.h>

#include <string>

#include "support/verbosity_levels.h"

namespace brix {
namespace {

using brixtest::allLevels;
using brixtest::currentLevels;
using brixtest::Levels;
using brixtest::withLevels;

using Verbosity = brixtest::VerbosityTest;

// Each case restarts from every level at 3. Sections are separated by commas or white space, the
// integer that follows sets them, and a later group overrides an earlier one. Per the table, "2"
// alone sets all levels, but "1 geometry 2" changes only geometry.
TEST_F(Verbosity, DirectiveGrammar) {
  struct Case {
    const char* text;
    Levels expected;  // starting from every level 3
  };
  const Case cases[] = {
      {"all 0 geometry source 1 delivery 3",
       withLevels(allLevels(0), {{kVerbosityGeometry, 1}, {kVerbositySource, 1}, {kVerbosityDelivery, 3}})},
      {"geometry,physics 4", withLevels(allLevels(3), {{kVerbosityGeometry, 4}, {kVerbosityPhysics, 4}})},
      {"2", allLevels(2)},
      {"1 geometry 2", withLevels(allLevels(3), {{kVerbosityGeometry, 2}})},
      {"\tplugin ,, ionizationDetail\t5 ",
       withLevels(allLevels(3), {{kVerbosityPlugin, 5}, {kVerbosityIonizationDetail, 5}})},
      {"output activation 0", withLevels(allLevels(3), {{kVerbosityOutput, 0}, {kVerbosityActivation, 0}})},
      {"", allLevels(3)},  // no token: nothing changes
      {" , \t", allLevels(3)},
  };
  for (const auto& c : cases) {
    // Without this reset, the levels set by one case would become the starting point of the next
    // case.
    setVerbLevelForAll(3);
    EXPECT_EQ(applyVerboseDirective(c.text), 0) << c.text;
    EXPECT_EQ(currentLevels(), c.expected) << c.text;
  }
}

// The error codes follow the cases. Code 10 means the directive lacks a trailing integer, as in
// "2x" or a section after the last level. Code 20 means a section name is unknown, and matching is
// case-sensitive, so "Geometry" fails. Code 30 means a level outside 0 to 5, including the 7 in "3
// 7 geometry 1".
TEST_F(Verbosity, DirectiveErrors) {
  const std::pair<const char*, int> cases[] = {
      {"geometry", 10},   {"geometry 2 source", 10}, {"geometry 6", 30},     {"geometry -1", 30},
      {"Geometry 2", 20}, {"geometry 2x", 10},       {"3 7 geometry 1", 30}, {"foo 1", 20}};
  for (auto [text, code] : cases) EXPECT_EQ(applyVerboseDirective(text), code) << text;
}

// Unlike applyVerboseDirective, the parse function prints its message and exits with status 1. The
// brackets in the patterns are escaped because EXPECT_EXIT matches regular expressions.
TEST_F(Verbosity, MalformedDirectiveStopsTheRun) {
  EXPECT_EXIT(parseVerboseDirective("geometry"), ::testing::ExitedWithCode(1),
              "Error in parsing directive geometry\nLast parameter is not an integer in \\[0,5\\] range");
  EXPECT_EXIT(parseVerboseDirective("Geometry 2"), ::testing::ExitedWithCode(1),
              "Unknown sections were found.\nAllowed sections are: "
              "all,physics,geometry,source,delivery,environment,input,materials,radiobiology");
  EXPECT_EXIT(parseVerboseDirective("geometry 6"), ::testing::ExitedWithCode(1),
              "Verbosity levels must be in range \\[0,5\\]");
}

TEST(Hline, RepeatsThePatternToEightyCharacters) {
  ::testing::internal::CaptureStdout();
  hline("--o--", std::cout);
  hline("-", std::cerr);  // the stream argument is not used
  hline("abc");
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::string pattern;
  // The five-character pattern is repeated 16 times to fill exactly 80 characters.
  for (int i = 0; i < 16; ++i) pattern += "--o--";
  std::string abc;
  while (abc.size() < 80) abc += "abc";
  // "abc" repeated 27 times is 81 characters, so the line is cut to 80 mid-pattern.
  abc.resize(80);
  EXPECT_EQ(out, pattern + "\n" + std::string(80, '-') + "\n" + abc + "\n");
}

}  // namespace
}  // namespace brix
