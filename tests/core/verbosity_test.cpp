// Verbosity levels: the directive grammar and the separator line.
#include "core/verbosity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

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
  }
  void TearDown() override {
    for (int i = 0; i < kNumVerboseSections; ++i) Verbose[i] = saved[i];
    if (hadEnv)
      setenv("BRIX_VERBOSE", savedEnv.c_str(), 1);
    else
      unsetenv("BRIX_VERBOSE");
  }
  Levels saved{};
  std::string savedEnv;
  bool hadEnv = false;
};

TEST_F(Verbosity, DirectiveGrammar) {
  struct Case {
    const char* text;
    Levels expected;  // starting from every level 3
  };
  const Case cases[] = {
      {"all 0 geometry source 1 delivery 3",
       with(all(0), {{kVerbosityGeometry, 1}, {kVerbositySource, 1}, {kVerbosityDelivery, 3}})},
      {"geometry,physics 4", with(all(3), {{kVerbosityGeometry, 4}, {kVerbosityPhysics, 4}})},
      {"2", all(2)},
      {"1 geometry 2", with(all(3), {{kVerbosityGeometry, 2}})},
      {"\tplugin ,, ionizationDetail\t5 ", with(all(3), {{kVerbosityPlugin, 5}, {kVerbosityIonizationDetail, 5}})},
      {"output activation 0", with(all(3), {{kVerbosityOutput, 0}, {kVerbosityActivation, 0}})},
      {"", all(3)},      // no token: nothing changes
      {" , \t", all(3)},
  };
  for (const auto& c : cases) {
    setVerbLevelForAll(3);
    EXPECT_EQ(applyVerboseDirective(c.text), 0) << c.text;
    EXPECT_EQ(current(), c.expected) << c.text;
  }
}

TEST_F(Verbosity, DirectiveErrors) {
  const std::pair<const char*, int> cases[] = {
      {"geometry", 10}, {"geometry 2 source", 10}, {"geometry 6", 30}, {"geometry -1", 30},
      {"Geometry 2", 20}, {"geometry 2x", 10}, {"3 7 geometry 1", 30}, {"foo 1", 20}};
  for (auto [text, code] : cases) EXPECT_EQ(applyVerboseDirective(text), code) << text;
}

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
  for (int i = 0; i < 16; ++i) pattern += "--o--";
  std::string abc;
  while (abc.size() < 80) abc += "abc";
  abc.resize(80);
  EXPECT_EQ(out, pattern + "\n" + std::string(80, '-') + "\n" + abc + "\n");
}

}  // namespace
}  // namespace brix
