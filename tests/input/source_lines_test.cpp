// Lines of the parsed main input traced back to the file and line the user wrote: through the include
// expansion that makes the prepared input and through the stripped text the input is parsed from.
#include "input/source_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug_settings.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "input/input_preparation.h"
#include "input/parsed_block.h"

namespace brix {
namespace {

namespace fs = std::filesystem;

struct SourceLineMaps : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/brix_srclines_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    savedComments = ParsedBlock::comments;
    inputDir = root + "/in";
    outputDir = root + "/out";
    fs::create_directories(inputDir);
    fs::create_directories(outputDir + "/log");
    nprimBenchmark = 0;
    lHelpUsage = false;
  }
  void TearDown() override {
    fs::remove_all(root);
    ParsedBlock::comments = savedComments;
    inputDir.clear();
    outputDir.clear();
    gBRIX = ParsedBlock();
    clearInputLineMaps();
  }
  void writeSource(const std::string& name, const std::string& text) {
    std::ofstream(inputDir + "/" + name, std::ios::binary) << text;
  }
  // What the start-up does for a named main input: expand, write run.inp, record the map, then parse.
  void prepareFromMain(const std::string& mainText) {
    writeSource("main.inp", mainText);
    std::string text = mainText;
    std::vector<SourceLine> sources;
    buildMainInputBuffer(text, inputDir + "/main.inp", sources);
    const std::string prepared = joinPath(outputDir, "log", "run.inp");
    std::ofstream(prepared, std::ios::binary) << text;
    setPreparedInputSources(prepared, sources);
    prepareInputFile("main.inp");
  }
  // The first section of a block whose text contains what.
  static int lineOfSection(const ParsedBlock& b, const std::string& what) {
    for (const auto& s : b.sections)
      if (s->text.find(what) != std::string::npos) return s->firstLine;
    return -1;
  }
  std::string root;
  std::vector<std::string> savedComments;
};

TEST_F(SourceLineMaps, ExpansionRecordsTheFileAndLineOfEveryPreparedLine) {
  writeSource("a.inp", "a = 1\ninclude: b.inp\na2 = 2\n");
  writeSource("b.inp", "b = 2");
  std::string text = "x = 0\n  include: a.inp\ny = 3\n";
  std::vector<SourceLine> sources;
  buildMainInputBuffer(text, "main.inp", sources);
  const std::string a = inputDir + "/a.inp", b = inputDir + "/b.inp";
  EXPECT_EQ(text, "x = 0\n### include: a.inp\na = 1\n### include: b.inp\nb = 2\na2 = 2\n\ny = 3\n\n");
  const std::vector<std::pair<std::string, int>> expected = {
      {"main.inp", 1}, {"main.inp", 2}, {a, 1}, {a, 2}, {b, 1}, {a, 3}, {a, 4}, {"main.inp", 3}, {"main.inp", 4}};
  ASSERT_EQ(sources.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(sources[k].file, expected[k].first) << k;
    EXPECT_EQ(sources[k].line, expected[k].second) << k;
  }
  // The plain form expands the same way.
  std::string plain = "x = 0\n  include: a.inp\ny = 3\n";
  buildMainInputBuffer(plain);
  EXPECT_EQ(plain, text);
}

TEST_F(SourceLineMaps, ParsedLinesNameTheUsersFileThroughTheStrippedText) {
  writeSource("geo.inp",
              "# geometry\n"
              "\n"
              "region<\n"
              "  /* the box */\n"
              "  ID = Box\n"
              "  L = [1,1,1]\n"
              "region>\n");
  prepareFromMain("// case\n\nnprim = 10\ninclude: geo.inp\npbE = 100\n");
  const std::string main = inputDir + "/main.inp", geo = inputDir + "/geo.inp";
  EXPECT_EQ(gBRIX.lineName(lineOfSection(gBRIX, "nprim")), "line 3 of " + main);
  EXPECT_EQ(gBRIX.lineName(lineOfSection(gBRIX, "pbE")), "line 5 of " + main);
  ParsedBlock* region = gBRIX.getNamedBlock("region", nullptr);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->lineName(lineOfSection(*region, "ID")), "line 5 of " + geo);
  EXPECT_EQ(region->lineName(lineOfSection(*region, "L =")), "line 6 of " + geo);
  EXPECT_EQ(gBRIX.whereInInput(lineOfSection(gBRIX, "nprim")), "   (line 3 of " + main + ")");
  // The head of the block, as the block readers name it (the line before the block's own text).
  EXPECT_EQ(region->lineName(region->firstLine - 1), "line 3 of " + geo);

  // A text that is not the main input keeps plain numbers.
  ParsedBlock other;
  other.init("other", "a = 1\n", 1, 0);
  EXPECT_EQ(other.lineName(1), "line 1");
  EXPECT_EQ(other.whereInInput(1), "");
}

TEST_F(SourceLineMaps, SyntaxErrorsNameTheIncludedFile) {
  writeSource("bad.inp", "\n/* open\n/* nested */\n");
  EXPECT_EXIT(prepareFromMain("nprim = 1\ninclude: bad.inp\n"), ::testing::ExitedWithCode(1),
              "Offending line 3 of " + inputDir + "/bad\\.inp:");
}

TEST_F(SourceLineMaps, AMapOfAnotherTextIsNotUsed) {
  // run.inp rewritten behind the map's back (another length): lines are named in run.inp itself.
  prepareFromMain("nprim = 10\npbE = 100\n");
  const std::string prepared = joinPath(outputDir, "log", "run.inp");
  std::ofstream(prepared, std::ios::binary) << "\n\n\nnprim = 10\n";
  prepareInputFile("main.inp");
  EXPECT_EQ(gBRIX.lineName(lineOfSection(gBRIX, "nprim")), "line 4 of " + prepared);
  // Without any map a line is its own number, with no file.
  clearInputLineMaps();
  EXPECT_EQ(sourceOfInputLine(4).file, "");
  EXPECT_EQ(sourceOfInputLine(4).line, 4);
}

}  // namespace
}  // namespace brix
