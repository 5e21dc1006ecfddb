// Syntax check (malformed definitions, block IDs) and consumption checks of a parsed block.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/parsed_block.h"

namespace brix {
namespace {

struct BlockChecks : ::testing::Test {
  void SetUp() override {
    saved = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
  }
  void TearDown() override { ParsedBlock::comments = saved; }
  // checkUniqueID's result and its error-stream report.
  std::pair<int, std::string> ids(const std::string& text) {
    ParsedBlock b;
    b.init("gBRIX", text, 1, 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int r = b.checkUniqueID();
    stdoutText = testing::internal::GetCapturedStdout();
    return {r, testing::internal::GetCapturedStderr()};
  }
  std::vector<std::string> saved;
  std::string stdoutText;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(BlockChecks, UniqueIDs) {
  auto r = ids("region: a; L=1\nfield: a; x=1");
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "");

  r = ids("region: a; L=1\nregion<\n ID = a\nregion>");
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second,
            "\nError: Multiple definitions for ID a\nID must be unique within the same object class\n"
            "region starting at line 1 has the same ID of region starting at line 2\n");

  r = ids("region: a; L=1\nregion: a; L=2\nregion: a; L=3");
  EXPECT_EQ(r.first, 1);
  int reports = 0;
  for (std::size_t p = r.second.find("Multiple definitions"); p != std::string::npos;
       p = r.second.find("Multiple definitions", p + 1))
    ++reports;
  EXPECT_EQ(reports, 3);

  // A pb block registers its own ID joined with the field's.
  r = ids("pb: 7 2; x=1\npb: 7 2; y=1\npb: 7 3; z=1");
  EXPECT_EQ(r.first, 1);
  EXPECT_TRUE(has(r.second, "ID 7_2"));
}

TEST_F(BlockChecks, IDFaults) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"region<\n L = 1\nregion>",
       "Error in region definition starting at line 1\nIn multi-line definition mode the ID parameter must be "
       "explicitly declared as ID = ... ;\n"},
      {"region:;;;",
       "Error in region definition starting at line 1\nIn single-line definition mode the first parameter must be "
       "the region ID\nInstead I've found an empty string\n"},
      {"region: a b; x=1",
       "In single-line definition mode the first parameter must be the region ID\n"},
      {"pb: 7; x=1", "the first parameter must be the pb ID and the second one must be referenced ID\n"},
      {"region: ID=a; x=1",
       "the first parameter must be the region ID\nInstead I've found a parameter assignment: ID=a\n"},
      {"region: ID = a; x=1", "Instead I've found: "},  // three words
      {"region: a-b; x=1", "Only alphanumeric characters and underscore are allowed in ID definition\n"},
  };
  for (const auto& c : cases) {
    auto r = ids(c.text);
    // A head fault is reported as an error and fails the check: the run stops there.
    EXPECT_EQ(r.first, 1) << c.text;
    if (std::string(c.text) == "region: ID = a; x=1") {
      EXPECT_FALSE(has(r.second, c.message)) << r.second;
      EXPECT_TRUE(has(r.second, "region ID\n")) << r.second;
    } else {
      EXPECT_TRUE(has(r.second, c.message)) << c.text << "\n" << r.second;
    }
  }
  EXPECT_EQ(ids("region:;;;").first, 1);
  EXPECT_EQ(stdoutText, "Empty param list\n");
  // A fault ends the scan: the later duplicates are not examined.
  const auto first = ids("region: a-b; x=1\nregion: c; x=1\nregion: c; x=2");
  EXPECT_EQ(first.first, 1);
  EXPECT_FALSE(has(first.second, "Multiple definitions")) << first.second;
  // A plane-crossing scorer's one-line head may name its ID as a definition: its reader takes it so.
  const auto pxs = ids("pxs: ID = 5 ; O = [0,0,10]\npxs: 6 ; O = [0,0,11]");
  EXPECT_EQ(pxs.first, 0) << pxs.second;
  EXPECT_FALSE(has(pxs.second, "Error")) << pxs.second;
  EXPECT_EQ(ids("pxs: ID = 5 ; O = [0,0,10]\npxs: 5 ; O = [0,0,11]").first, 1) << "one ID, two scorers";
  // The raster input is a list of definitions without an ID.
  EXPECT_EQ(ids("rasterInput: file = r.txt ; columns = [ID,x,y,z,T,cx,cy]").second, "");
  // Blocks that need no ID, and an ID with a dot.
  EXPECT_EQ(ids("set<\n a = 1\nset>\nplugin: x y z; a=1\nspectraScorer<\n x=1\nspectraScorer>\n"
                "region: a.b; x=1").second,
            "");
  EXPECT_TRUE(has(ids("set: a b; c = 1").second, "Error in set definition"));
}

// Every head fault stops the run, and a head the block's reader reads is no fault: a one-line beam whose
// column values hold a stray bracket (a block, not a column line) is refused with what was found, while the
// one-line forms of blocks that take definitions, or name themselves by ID = or HU =, print nothing.
TEST_F(BlockChecks, HeadsTheirReadersReadPrintNoError) {
  const auto beam = ids("pbmaster: 0 ; columns = [P.x P.y P.z T N]\npb: 1 0 0 0 0 [ 300");
  EXPECT_EQ(beam.first, 1);
  EXPECT_TRUE(has(beam.second, "Error in pb definition starting at line 2\n")) << beam.second;
  EXPECT_TRUE(has(beam.second, "Instead I've found: 1 0 0 0 0 [ 300\n")) << beam.second;
  const char* const valid[] = {
      "spectraScorer: spectrumType = Edep ; binning = linear ; Emin = 0 ; Emax = 100",
      "ionizationDetail: database = db.txt ; mode = 2",
      "material: ID = X ; basedOn = water ; rho = 1.1",
      "material: HU = 200 ; rho = 1.2\nmaterial< \n HU = 300\n rho = 1.3\nmaterial>",
      "region: P ; L = [1,1,1]\nspectraScorer: spectrumType = Edep\nregion: Q ; L = [1,1,1]",
  };
  for (const char* text : valid) {
    const auto r = ids(text);
    EXPECT_EQ(r.first, 0) << text;
    EXPECT_EQ(r.second, "") << text;
  }
}

TEST_F(BlockChecks, SyntaxCheckListsMalformedDefinitions) {
  ParsedBlock b;
  b.init("gBRIX", "ok = 1\nnprim = 5; bad\nregion: a; x=1", 1, 0);
  testing::internal::CaptureStdout();
  EXPECT_NE(b.checkSyntax(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3]   bad missing assignment sign\n");
  ParsedBlock good;
  good.init("gBRIX", "ok = 1\nregion: a; x=1", 1, 0);
  EXPECT_EQ(good.checkSyntax(), 0);
}

TEST_F(BlockChecks, ConsumptionChecks) {
  ParsedBlock b;
  b.init("gBRIX",
         "a = 1; b = 2\nmystery line\nregion<\n ID = r\nregion>\nverbose: input 3\nplugin: p; x=1\ndef: d; y=1",
         1, 0);
  EXPECT_EQ(b.checkUnparsedParameters(), 2);
  EXPECT_EQ(b.checkUnknownLines(), 1);
  EXPECT_EQ(b.checkUnparsedSections(), 3);  // unknown line, region block, directive
  double a = 0;
  b.getParam("a", a, 0.0, 1);
  b.getNamedDirective("verbose:", "");
  EXPECT_EQ(b.checkUnparsedParameters(), 1);
  EXPECT_EQ(b.checkUnparsedSections(), 2);
  std::ostringstream params, unknown, sections;
  b.listUnparsedParameters(params);
  b.listUnknownLines(unknown);
  b.listUnparsedSections(sections);
  EXPECT_EQ(params.str(), "b = 2\n");
  EXPECT_EQ(unknown.str(), "mystery line\n");
  EXPECT_EQ(sections.str(), "mystery line\nregion<\n ID = r\nregion>\n");
}

TEST_F(BlockChecks, ExclusiveAndDiscontinued) {
  ParsedBlock b;
  b.init("gBRIX", "a = 1; a = 2; c = 3", 1, 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(b.detectXORParams("a b"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mutually exclusive parameters:  a a\n");
  EXPECT_FALSE(b.detectXORParams("c d"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.checkDiscontinued("c", "2.0"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "parameter c has been discontinued since version 2.0\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.checkDiscontinued("zz", "2.0"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(b.parameters[2].unparsed);
  EXPECT_TRUE(b.isIDlessBlock("pbmaster"));
  EXPECT_FALSE(b.isIDlessBlock("region"));
}

}  // namespace
}  // namespace brix
