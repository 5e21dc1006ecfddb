// Naming the line of the input that a message is about: a block's head line (one-line and multi-line
// blocks) and the line that defines a keyword of the main input.
#include <gtest/gtest.h>

#include <string>

#include "core/run_paths.h"
#include "input/input_location.h"
#include "input/parsed_block.h"
#include "input/source_lines.h"

namespace brix {
namespace {

struct InputLocation : ::testing::Test {
  void SetUp() override {
    savedComments = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
    savedOutput = outputDir;
    savedInput = mainInputFile;
    outputDir = "/no/such/brix/output";
    mainInputFile.clear();
    clearInputLineMaps();  // no prepared input: lines are named as the parse counts them
  }
  void TearDown() override {
    ParsedBlock::comments = savedComments;
    outputDir = savedOutput;
    mainInputFile = savedInput;
    gBRIX = ParsedBlock();
  }
  std::vector<std::string> savedComments;
  std::string savedOutput, savedInput;
};

TEST_F(InputLocation, BlockHeadsAndKeywordLines) {
  gBRIX.init("gBRIX",
             "nprim = 10\n"
             "region: P ; L=[1,1,1]\n"
             "pb<\n"
             "ID = 1\n"
             "fieldID = 0\n"
             "pb>\n"
             "lScore_LETd = t ; nx = 4\n",
             1, 0);
  ParsedBlock* region = gBRIX.getNamedBlock("region", nullptr);
  ParsedBlock* pb = gBRIX.getNamedBlock("pb", nullptr);
  ASSERT_NE(region, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(blockHeadLine(*region), 2);
  EXPECT_EQ(blockHeadLine(*pb), 3);  // the line of "pb<", not of its first definition
  EXPECT_EQ(keywordLine("nprim"), 1);
  EXPECT_EQ(keywordLine("nx"), 7);  // the second definition of a line
  EXPECT_EQ(keywordLine("ny"), 0);
  // Without a prepared input on disk, the main input file names the line; without one, "the input".
  EXPECT_EQ(blockLineName(*pb), "line 3 of the input");
  mainInputFile = "case.inp";
  EXPECT_EQ(inputLineName(7), "line 7 of case.inp");
}

}  // namespace
// A key of a block is named by its own line in a multi-line block and by the head line of a one-line
// block; a directive by its line; a request by key, value and line.
TEST_F(InputLocation, KeyAndDirectiveLines) {
  gBRIX.init("gBRIX",
             "nprim = 10\n"
             "region: P ; CTscan = ct.mhd ; score = [dose]\n"
             "region<\n"
             "ID = Q\n"
             "L = [1,1,1]\n"
             "scoringMask = m.mhd ; lWriteRSP = t\n"
             "region>\n"
             "run_script: a.sh\n",
             1, 0);
  ParsedBlock* p = gBRIX.getNamedBlock("region", nullptr);
  ParsedBlock* q = gBRIX.getNamedBlock("region", p);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(blockKeyLine(*p, "CTscan"), 2);
  EXPECT_EQ(blockKeyLine(*q, "scoringMask"), 6);
  EXPECT_EQ(blockKeyLine(*q, "lWriteRSP"), 6);
  EXPECT_EQ(blockKeyLine(*q, "CTscan"), 3);  // not given: the block's head
  EXPECT_EQ(directiveLine("run_script: a.sh"), 8);
  EXPECT_EQ(directiveLine("run_script: b.sh"), 0);
  mainInputFile = "case.inp";
  EXPECT_EQ(keyRequestName("CTscan", "ct.mhd", 2), "CTscan = ct.mhd (line 2 of case.inp)");
  EXPECT_EQ(keyRequestName("CTscan", "ct.mhd", 0), "CTscan = ct.mhd");
}

}  // namespace brix
