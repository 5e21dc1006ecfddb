/*
 * Checks the command-line option helpers on an ArgList. getOpt and the typed getters remove each
 * option they match, together with its values. checkOption only looks and removes nothing. A
 * malformed value ends the process with status 1 and a message naming the option. Every getter
 * also registers its name as a known symbol, even when the option is absent. The help table keeps
 * a fixed first and last line.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/known_symbols.h"

namespace {

using brix::ArgList;
using ::testing::ExitedWithCode;

// Each case lists the arguments, the option name, its count of values n, the tokens getOpt returns
// (name plus n values per consumed occurrence, in order) and what remains. A zero-value option
// such as -n works the same way.
TEST(CommandLineTest, GetOptConsumesOccurrencesButNotADirectRepeat) {
  struct Case {
    ArgList args;
    std::string name;
    int n;
    std::vector<std::string> found;
    ArgList left;
  };
  const std::vector<Case> cases = {
      {{"-f", "a.inp", "-n"}, "-f", 1, {"-f", "a.inp"}, {"-n"}},
      // Repeated directly: the second pair stays and is reported as unparsed later.
      {{"-f", "a", "-f", "b"}, "-f", 1, {"-f", "a"}, {"-f", "b"}},
      // Another option between the two: both are consumed, the first value comes first.
      {{"-f", "a", "-n", "-f", "b"}, "-f", 1, {"-f", "a", "-f", "b"}, {"-n"}},
      {{"-n", "-n"}, "-n", 0, {"-n"}, {"-n"}},
      {{"-n", "-x", "-n"}, "-n", 0, {"-n", "-n"}, {"-x"}},
      {{"-nprim", "5"}, "-np", 1, {}, {"-nprim", "5"}},  // no prefix matching
  };
  for (const auto& c : cases) {
    ArgList args = c.args;
    // The call edits the local copy in place, so the remainder is checked on args and not on
    // c.args.
    EXPECT_EQ(brix::getOpt(args, c.name, c.n), c.found) << c.name;
    EXPECT_EQ(args, c.left) << c.name;
  }
}

TEST(CommandLineTest, CheckOptionConsumesNothing) {
  ArgList args = {"-gpusetup", "-x"};
  EXPECT_TRUE(brix::checkOption(args, "-gpusetup"));
  EXPECT_FALSE(brix::checkOption(args, "-performance"));
  EXPECT_EQ(args.size(), 2u);
}

// "1e5" is accepted as a float, giving 100000. An option that is absent leaves its target
// unchanged, as with "keep". Because all five getters remove what they match, nothing is left
// afterwards.
TEST(CommandLineTest, ValueGetters) {
  ArgList args = {"-nprim", "1e5", "-numThreads", "4", "-o", "-n", "-i", "in"};
  float nprim = -1;
  int threads = -1;
  std::string out = "out", in = ".", absent = "keep";
  brix::getFloatOption(args, "-nprim", &nprim);
  brix::getIntOption(args, "-numThreads", &threads);
  brix::getStringOption(args, "-o", out);  // a value that looks like an option is still the value
  brix::getStringOption(args, "-i", in);
  brix::getStringOption(args, "-absent", absent);
  EXPECT_FLOAT_EQ(nprim, 100000.f);
  EXPECT_EQ(threads, 4);
  EXPECT_EQ(out, "-n");
  EXPECT_EQ(in, "in");
  EXPECT_EQ(absent, "keep");
  EXPECT_TRUE(args.empty());

  // A count read in double precision keeps every digit a float would lose (2^24 + 1).
  ArgList counts = {"-nprim", "16777217", "-other", "x"};
  double primaries = -1;
  brix::getDoubleOption(counts, "-nprim", &primaries);
  EXPECT_EQ(primaries, 16777217.0);
  EXPECT_EQ(counts.size(), 2u);
}

// This overload takes argc, argv, the target and then the name. The later "-o b" overrides "a",
// and the trailing "-o" without a value leaves "b" in place.
TEST(CommandLineTest, RawVectorStringFormTakesTheLastValue) {
  const char* argv[] = {"brix", "-o", "a", "-o", "b", "-o"};
  std::string value = "none";
  brix::getStringOption(6, const_cast<char**>(argv), value, "-o");
  EXPECT_EQ(value, "b");
}

// A list takes the whole numbers that follow its option and stops at the next token that is not
// one ("-gpuWorkload", "-x"). The option and its values are removed.
TEST(CommandLineTest, IntegerLists) {
  ArgList args = {"-gpuList", "0", "1", "-gpuWorkload", "2", "1", "-x"};
  std::vector<int> list, work;
  brix::getIntListOption(args, "-gpuList", list);
  brix::getIntListOption(args, "-gpuWorkload", work);
  EXPECT_EQ(list, (std::vector<int>{0, 1}));
  EXPECT_EQ(work, (std::vector<int>{2, 1}));
  EXPECT_EQ(args, (ArgList{"-x"}));
}

// The result is the name that comes latest in the group's order among those present, and it is
// removed. Cases a and b show that an earlier name stays or goes depending on where it stands.
// With no member of the group present, the result is the empty string.
TEST(CommandLineTest, LastOptionOfAGroup) {
  const std::vector<std::string> group = {"-V0", "-V1", "-V2", "-V3", "-V4", "-V5"};
  ArgList a = {"-V3", "-V1"};
  EXPECT_EQ(brix::getLastOptionInList(a, group), "-V3");
  EXPECT_EQ(a, (ArgList{"-V1"}));  // moved into place, compared only with later names
  ArgList b = {"-V1", "-V3"};
  EXPECT_EQ(brix::getLastOptionInList(b, group), "-V3");
  EXPECT_TRUE(b.empty());
  ArgList c = {"-x"};
  EXPECT_EQ(brix::getLastOptionInList(c, group), "");
}

// Pushing a fresh level makes getKnownSymbols return only the names registered here, in call
// order. Popping after the read restores the enclosing level.
TEST(CommandLineTest, GettersRegisterTheirNamesEvenWhenAbsent) {
  brix::pushKnownSymbolsStack();
  ArgList args;
  int v = 0;
  brix::getIntOption(args, "-numThreads", &v);
  brix::getBoolOption(args, "-serial");
  const auto known = brix::getKnownSymbols();
  brix::popKnownSymbolsStack();
  EXPECT_EQ(known, (std::vector<std::string>{"-numThreads", "-serial"}));
}

// Each message is a regular expression, so parentheses are escaped. 3000000000 is above
// 2147483647, the largest 32-bit int, and so gets the range message rather than the integer one.
TEST(CommandLineDeathTest, MalformedArgumentsEndWithStatusOne) {
  struct Case {
    ArgList args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"-numThreads", "4.5"}, "Option parsing error: argument of -numThreads is not an integer"},
      {{"-numThreads", "4x"}, "Option parsing error: argument of -numThreads is not an integer"},
      {{"-numThreads", "3000000000"}, "argument of -numThreads \\(3000000000\\) lies beyond the range of an integer"},
      {{"-nprim", "many"}, "Option parsing error: argument of -nprim is not a number"},
      {{"-count", "1e5x"}, "Option parsing error: argument of -count is not a number"},
      {{"-f"}, "Not enough arguments for option -f : 1 is required"},
      {{"-gpuList"}, "Not enough arguments for option -gpuList : at least one is required"},
      {{"-gpuList", "-nogpu"}, "Not enough arguments for option -gpuList : at least one is required"},
      // A value that is there but no whole number is named as such, not as a missing one.
      {{"-gpuList", "abc"}, "argument of -gpuList \\(abc\\) is not a whole number"},
      {{"-gpuList", "1.5"}, "argument of -gpuList \\(1.5\\) is not a whole number"},
      {{"-gpuList", "-1.5"}, "argument of -gpuList \\(-1.5\\) is not a whole number"},
  };
  for (const auto& c : cases) {
    ArgList args = c.args;
    // The block runs in a child process. All five getters are called, but only the one whose
    // option appears in the case's arguments finds input. Reaching std::exit(0) would mean nothing
    // was rejected, and the expectation of status 1 would fail.
    EXPECT_EXIT(
        {
          int i = 0;
          float f = 0;
          std::string s;
          std::vector<int> l;
          brix::getIntOption(args, "-numThreads", &i);
          brix::getFloatOption(args, "-nprim", &f);
          double d = 0;
          brix::getDoubleOption(args, "-count", &d);
          brix::getStringOption(args, "-f", s);
          brix::getIntListOption(args, "-gpuList", l);
          std::exit(0);
        },
        ExitedWithCode(1), c.message);
  }
}

// The -o line must carry its default in brackets, so a change to the wording or the default breaks
// this test.
TEST(CommandLineTest, HelpLinesHoldTheDocumentedDefaults) {
  const auto lines = brix::optionHelpLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_STREQ(lines.front().option, "-h");
  EXPECT_STREQ(lines.back().option, "-colorOutput | -C");
  bool sawOutput = false;
  for (const auto& l : lines)
    if (std::string(l.option) == "-o") {
      sawOutput = true;
      EXPECT_EQ(l.description, "set directory where output files are written to [INPUTDIR/out]");
    }
  EXPECT_TRUE(sawOutput);
}

}  // namespace
