// Input preparation: include expansion, the choice of input text, parsing into gBRIX, syntax stops.
#include "input/input_preparation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/debug_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "input/source_lines.h"

namespace brix {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder with an in and an out/log subfolder, and inputDir and
// outputDir point at them. The benchmark globals and help mode are reset so the plain run input is
// what gets read.
struct InputPreparation : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/brix_input_XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place and returns null on failure; the assertion then
    // stops the setup before any path is built from it.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    savedComments = ParsedBlock::comments;
    inputDir = dir + "/in";
    outputDir = dir + "/out";
    fs::create_directories(inputDir);
    fs::create_directories(outputDir + "/log");
    nprimBenchmark = 0;
    benchmarkType = 0;
    lHelpUsage = false;
  }
  void TearDown() override {
    fs::remove_all(dir);
    ParsedBlock::comments = savedComments;
    inputDir.clear();
    outputDir.clear();
    // Verbose[7] is the input verbosity that controls writing parsed.inp; a test that raises it
    // must not leave it raised for the next one.
    Verbose[7] = 0;
    nprimBenchmark = 0;
    // gBRIX and the input line maps are global, so they are emptied here; the next parse then
    // starts with no blocks and no line numbers left over.
    gBRIX = ParsedBlock();
    clearInputLineMaps();
  }
  void write(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte, so the CRLF input below reaches the disk with its
    // carriage returns intact.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Runs only the include expansion on a copy of the text and returns the expanded copy, without
  // parsing anything into gBRIX.
  std::string expand(std::string text) {
    buildMainInputBuffer(text);
    return text;
  }
  std::string dir;
  std::vector<std::string> savedComments;
};

TEST_F(InputPreparation, IncludesAreSplicedWithMarkerLines) {
  write(inputDir + "/a.inp", "a = 1\n");
  write(inputDir + "/b.inp", "b = 2");
  // Each included file follows a marker line made of "### " and the directive without its leading
  // blanks. Each file's text then gets a newline: "a = 1\n" becomes "a = 1\n\n" and "b = 2"
  // becomes "b = 2\n". The whole result also gets one final newline.
  EXPECT_EQ(expand("x = 0\n  include: a.inp, b.inp\ny = 3\n"),
            "x = 0\n### include: a.inp, b.inp\na = 1\n\n### include: a.inp, b.inp\nb = 2\ny = 3\n\n");
  // A directive that names no file drops its own line, and the text that was missing a final
  // newline gains one.
  EXPECT_EQ(expand("include:\nz = 1"), "z = 1\n");
  // A commented-out directive stays as it is, and so does a line that carries a second include:
  // after its names.
  EXPECT_EQ(expand("# include: a.inp\ninclude: a.inp include:x"), "# include: a.inp\ninclude: a.inp include:x\n");
  // A directive inside a block comment is comment text.
  EXPECT_EQ(expand("/* off\ninclude: missing.inp\n*/\n/* include: gone.inp */\nq = 1"),
            "/* off\ninclude: missing.inp\n*/\n/* include: gone.inp */\nq = 1\n");
}

// A relative name inside a nested file is resolved against inputDir, not against the including
// file's folder. So sub/outer.inp's inner.inp finds found = 1 and never the wrong file next to it.
TEST_F(InputPreparation, NestedRelativeNamesComeFromTheInputDirectory) {
  fs::create_directories(inputDir + "/sub");
  write(inputDir + "/sub/outer.inp", "include: inner.inp\n");
  write(inputDir + "/inner.inp", "found = 1");
  write(inputDir + "/sub/inner.inp", "wrong = 1");
  const std::string out = expand("include: sub/outer.inp");
  EXPECT_NE(out.find("found = 1"), std::string::npos);
  EXPECT_EQ(out.find("wrong"), std::string::npos);
  // An absolute name is taken as it is.
  EXPECT_NE(expand("include: " + inputDir + "/inner.inp").find("found = 1"), std::string::npos);
}

// A file that includes itself, by relative or by absolute name, and a two-file loop each exit with
// status 1. The message prints the chain joined by " -> ". A missing file is named by its full
// path under inputDir.
TEST_F(InputPreparation, IncludeCyclesAndMissingFilesStopWithTheChain) {
  write(inputDir + "/self.inp", "include: self.inp\n");
  write(inputDir + "/selfabs.inp", "include: " + inputDir + "/selfabs.inp\n");
  write(inputDir + "/a.inp", "include: b.inp\n");
  write(inputDir + "/b.inp", "include: a.inp\n");
  write(inputDir + "/c.inp", "include: nothere.inp\n");
  const std::string a = inputDir + "/a.inp", b = inputDir + "/b.inp";
  EXPECT_EXIT(expand("include: self.inp"), ::testing::ExitedWithCode(1),
              "Error in include: directives.\ncircular or recursive chain of file to be included: \n.*self.inp -> "
              ".*self.inp -> this would lead to an infinite loop");
  EXPECT_EXIT(expand("include: selfabs.inp"), ::testing::ExitedWithCode(1), "circular or recursive chain");
  EXPECT_EXIT(expand("include: a.inp"), ::testing::ExitedWithCode(1),
              a + " -> " + b + " -> " + a + " -> this would lead to an infinite loop");
  EXPECT_EXIT(expand("include: c.inp"), ::testing::ExitedWithCode(1),
              "Error in include: directives.\ncannot find file to be included: " + inputDir + "/nothere.inp");
}

TEST_F(InputPreparation, ChoiceOfInputText) {
  // An empty input name gives an empty gBRIX that is still named gBRIX. It also adds four entries
  // to the comment markers, on top of those saved in SetUp.
  prepareInputFile("");
  EXPECT_TRUE(gBRIX.parameters.empty());
  EXPECT_EQ(gBRIX.name, "gBRIX");
  EXPECT_EQ(ParsedBlock::comments.size(), savedComments.size() + 4);

  write(outputDir + "/log/run.inp", "nprim = 7\n");
  // A nonzero nprimBenchmark picks a built-in input by benchmarkType: type 1 has pbXsec and a
  // region block, type 2 has Lx. The run.inp written above is not read in either case.
  nprimBenchmark = 10;
  benchmarkType = 1;
  prepareInputFile("main.inp");  // the benchmark wins over run.inp
  EXPECT_TRUE(gBRIX.paramIsPresent("pbXsec"));
  EXPECT_NE(gBRIX.getNamedBlock("region", nullptr), nullptr);
  benchmarkType = 2;
  prepareInputFile("main.inp");
  EXPECT_TRUE(gBRIX.paramIsPresent("Lx"));

  nprimBenchmark = 0;
  // With no benchmark, log/run.inp is parsed, and the value keeps the blank that followed the
  // equals sign: " 7".
  prepareInputFile("main.inp");
  ASSERT_EQ(gBRIX.parameters.size(), 1u);
  EXPECT_EQ(gBRIX.parameters[0].value, " 7");

  // In help mode the rewritten run.inp is not what ends up in gBRIX: the first parameter is still
  // nprim, not other.
  lHelpUsage = true;
  write(outputDir + "/log/run.inp", "other = 1\n");
  prepareInputFile("main.inp");
  EXPECT_EQ(gBRIX.parameters[0].name, "nprim");
}

// The text mixes a whole comment line, comments after values in two styles and a block comment
// over two lines, so the stripping of each can be checked at once.
const char* const kRunInput =
    "# run input\n"
    "nprim = 1000   # primaries\n"
    "region<\n"
    "    ID = phantom   // box\n"
    "    /* a comment\n"
    "       over lines */\n"
    "    L = [10,10,10]\n"
    "region>\n"
    "field: F1; angle = 0\n";

TEST_F(InputPreparation, RunInputIsStrippedAndReparsed) {
  write(outputDir + "/log/run.inp", kRunInput);
  prepareInputFile("main.inp");
  // Comment lines and block comments vanish entirely. Trailing comments go with the blanks before
  // them, while the indentation inside the block is kept.
  EXPECT_EQ(inputFileBuffer,
            "nprim = 1000\nregion<\n    ID = phantom\n    L = [10,10,10]\nregion>\nfield: F1; angle = 0\n");
  EXPECT_EQ(gBRIX.sections.size(), 4u);  // parsed from the stripped text
  EXPECT_FALSE(fs::exists(outputDir + "/log/parsed.inp"));  // input verbosity below 5

  std::string crlf;
  // Builds a CRLF copy by putting '\r' before each '\n'; the stripped buffer must then match the
  // LF one byte for byte.
  for (const char* p = kRunInput; *p != '\0'; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  const std::string lfBuffer = inputFileBuffer;
  write(outputDir + "/log/run.inp", crlf);
  prepareInputFile("main.inp");
  EXPECT_EQ(inputFileBuffer, lfBuffer);
}

TEST_F(InputPreparation, ParsedStructureIsWrittenAtInputVerbosityFive) {
  write(outputDir + "/log/run.inp", "nprim = 1000\nregion<\n    ID = phantom\n    L = [1,1,1]\nregion>");
  Verbose[7] = 5;
  prepareInputFile("main.inp");
  std::ifstream in(outputDir + "/log/parsed.inp");
  const std::string parsed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // At verbosity 5 each stripped line is numbered from 1 and marked: √ for the parameter lines, X
  // for the block head and no mark for the closing line. The block sits between gBRIX< and gBRIX>.
  EXPECT_EQ(parsed,
            "\nParsed input file structure: \n"
            "gBRIX<\n"
            "\u221A [1] nprim = 1000\n"
            "X [2] region<\n"
            "\u221A [3]         ID = phantom\n"
            "\u221A [4]         L = [1,1,1]\n"
            "[5] region>\n"
            "gBRIX>\n");
}

TEST_F(InputPreparation, SyntaxAndReadErrorsStop) {
  write(outputDir + "/log/run.inp", "nprim = 10; broken\n");
  // A line that cannot be parsed stops the run with status 1, and the message points at
  // out/log/parsed.inp.
  EXPECT_EXIT(prepareInputFile("main.inp"), ::testing::ExitedWithCode(1),
              "Checked parsed input file in .*/out/log/parsed.inp");
  // The file the message points at is there at the default verbosity too, and marks the line it refused.
  std::ifstream parsed(outputDir + "/log/parsed.inp");
  const std::string structure((std::istreambuf_iterator<char>(parsed)), std::istreambuf_iterator<char>());
  EXPECT_NE(structure.find("nprim = 10; broken"), std::string::npos) << structure;
  write(outputDir + "/log/run.inp", "region: a; x=1\nregion: a; x=2\n");
  // Two one-line region blocks with the same ID a stop the run with the duplicate ID named.
  EXPECT_EXIT(prepareInputFile("main.inp"), ::testing::ExitedWithCode(1), "Multiple definitions for ID a");
  fs::remove(outputDir + "/log/run.inp");
  // Once run.inp is removed, with no benchmark set, opening it fails and the run exits with status
  // 1.
  EXPECT_EXIT(prepareInputFile("main.inp"), ::testing::ExitedWithCode(1),
              "Fatal error: could not open inputfile .*/out/log/run.inp");
}

TEST_F(InputPreparation, WholeFileReaders) {
  // The explicit length 8 keeps every byte. Both CRLF and a lone CR come back as a single '\n',
  // giving "a\nb\nc\n".
  write(dir + "/t.txt", std::string("a\r\nb\rc\r\n", 8));
  std::string text;
  slurpFileAndDistribString(dir + "/t.txt", text);
  EXPECT_EQ(text, "a\nb\nc\n");
  // A NUL would cut the text where it stands: an input text with one is refused where it stands.
  write(dir + "/nul.bin", std::string("ab\0cd", 5));
  EXPECT_EXIT(slurpFileAndDistribString(dir + "/nul.bin", text), ::testing::ExitedWithCode(1),
              "Error: control byte 0x00 \\(NUL\\) in .*/nul.bin at line 1, column 3");
  void* buf = nullptr;
  // The buffer reader returns 0 and a new[] buffer holding every byte, the NUL included. The
  // caller owns that buffer and frees it with delete[].
  EXPECT_EQ(slurpFileAndDistribBuff((dir + "/nul.bin").c_str(), &buf), 0);
  EXPECT_EQ(std::string(static_cast<char*>(buf), 5), std::string("ab\0cd", 5));
  delete[] static_cast<char*>(buf);
  EXPECT_EXIT(slurpFileAndDistribBuff((dir + "/none").c_str(), &buf), ::testing::ExitedWithCode(1),
              "Fatal error: could not open inputfile");
  // Names are split at commas and at blanks or tabs, and the empty pieces between separators are
  // dropped.
  EXPECT_EQ(parse_include(" a.inp, b.inp\tc.inp "), (std::vector<std::string>{"a.inp", "b.inp", "c.inp"}));
}

}  // namespace
}  // namespace brix
