/*
 * Exercises ParsedBlock::init, which cuts a text into sections (comments, parameters, directives,
 * one-line and multi-line blocks, unknown and blank lines) and builds nested ParsedBlocks for
 * blocks. The tests check section kinds and line numbers, the parameters collected per block, the
 * stripped text that reparses to the same structure, lookups by block name, the info() dump and
 * its line labels, and the syntax errors that end the process with exit code 1. The comment
 * markers are a static list shared by every ParsedBlock, so the fixture sets it before each test
 * and restores it afterwards.
 */
#include "input/parsed_block.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace brix {
namespace {

// The comment markers the input preparation registers.
struct ParsedBlockTest : ::testing::Test {
  // The list is static, so it is saved here and restored in TearDown; otherwise one test's markers
  // would leak into later tests in the same process.
  void SetUp() override {
    saved = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
  }
  void TearDown() override { ParsedBlock::comments = saved; }
  std::vector<std::string> saved;
};

// Gives the kind of each top-level section in order, so a whole classification can be compared in
// one check.
std::vector<int> kinds(const ParsedBlock& b) {
  std::vector<int> k;
  for (const auto& s : b.sections) k.push_back(s->kind);
  return k;
}

std::string dump(ParsedBlock& b) {
  std::ostringstream out;
  b.info(out);
  return out.str();
}

// The expected text pins the check and cross marks, the labels counted from the first line given
// to init, the kept indentation inside the block, and a closing line with no mark.
TEST_F(ParsedBlockTest, DumpMatchesTheDocumentedExample) {
  ParsedBlock b;
  b.init("gBRIX", "nprim = 1000\nregion<\n    ID = phantom\n    L = [1,1,1]\nregion>", 1, 0);
  EXPECT_EQ(dump(b),
            "gBRIX<\n"
            "\u221A [1] nprim = 1000\n"
            "X [2] region<\n"
            "\u221A [3]         ID = phantom\n"
            "\u221A [4]         L = [1,1,1]\n"
            "[5] region>\n"
            "gBRIX>\n");
}

// Holds a line of each kind: a whole-line comment, parameters with empty pieces, a directive, a
// three-line block comment, one-line blocks with trailing comments, a nested multi-line block, a
// path containing "/", a plugin block and an unrecognised line.
const char* const kSample =
    "# a sample input\n"
    "nprim = 1000; rseed = 7 ; ;\n"
    "verbose: input 5\n"
    "/* a block comment\n"
    "include: not_expanded.inp\n"
    "*/\n"
    "region: phantom; L = [1,2,3] # trailing\n"
    "field: F1; angle = 'a#b' // quoted marker\n"
    "region<\n"
    "    ID = box   % trailing comment\n"
    "    score = [Dose, 'LET#d']\n"
    "    subregion<\n"
    "        ID = inner\n"
    "    subregion>\n"
    "region>\n"
    "path = a/b/c\n"
    "plugin: x; y = 1\n"
    "what is this\n";

TEST_F(ParsedBlockTest, SampleParsesIntoSections) {
  ParsedBlock b;
  b.init("gBRIX", kSample, 1, 0);
  using P = ParsedBlock;
  // Traced line by line: 1 comment; 2 parameters; 3 directive; 4-6 one comment each; 7 and 8 a
  // one-line block plus its trailing comment; 9-15 one multi-line section; 16 parameters; 17
  // one-line block; 18 unknown; and a blank for the empty text after the final newline.
  EXPECT_EQ(kinds(b), (std::vector<int>{P::kComment, P::kParameters, P::kDirective, P::kComment, P::kComment,
                                        P::kComment, P::kOneLineBlock, P::kTrailingComment, P::kOneLineBlock,
                                        P::kTrailingComment, P::kMultiLineBlock, P::kParameters,
                                        P::kOneLineBlock, P::kUnknown, P::kBlank}));
  // 18 written lines plus the empty one after the last newline give 19, so labels take two digits.
  EXPECT_EQ(b.numLines, 19);
  EXPECT_STREQ(b.lineLabelFormat, "[%02d] ");
  // Trailing comments follow their lines and keep their markers; quotes and brackets protect markers.
  EXPECT_EQ(b.sections[6]->text, "region: phantom; L = [1,2,3] ");
  EXPECT_EQ(b.sections[7]->text, "# trailing");
  EXPECT_EQ(b.sections[8]->text, "field: F1; angle = 'a#b' ");
  EXPECT_EQ(b.sections[9]->text, "// quoted marker");
  // Parameters: empty pieces dropped, line number one past the section's.
  ASSERT_EQ(b.parameters.size(), 3u);
  EXPECT_EQ(b.parameters[0].name, "nprim");
  EXPECT_EQ(b.parameters[1].name, "rseed");
  EXPECT_EQ(b.parameters[1].lineNumber, 3);
  EXPECT_EQ(b.parameters[2].value, " a/b/c");  // a single "/" is not a comment marker mid-line

  const auto& multi = *b.sections[10];
  EXPECT_EQ(multi.firstLine, 9);
  EXPECT_EQ(multi.numLines, 7);
  ASSERT_TRUE(multi.block);
  EXPECT_EQ(multi.block->kind, P::kMultiLineBlock);
  EXPECT_EQ(multi.block->name, "region");
  EXPECT_EQ(multi.block->firstLine, 10);
  EXPECT_EQ(multi.block->level, 1);
  ParsedBlock* inner = multi.block->getNamedBlock("subregion", nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->level, 2);
  EXPECT_EQ(inner->parameters[0].value, " inner");
  ASSERT_EQ(multi.block->parameters.size(), 2u);
  // The "#" inside quotes within a list stays part of the value instead of starting a trailing
  // comment.
  EXPECT_EQ(multi.block->parameters[1].value, " [Dose, 'LET#d']");

  const auto& one = *b.sections[6]->block;
  EXPECT_EQ(one.kind, P::kOneLineBlock);
  EXPECT_EQ(one.name, "region");
  // A one-line block keeps everything after the colon, leading space included, as its first
  // section; the space before the cut comment is not kept.
  EXPECT_EQ(one.sections[0]->text, " phantom; L = [1,2,3]");
  // Sub-blocks named plugin, def and func count as used from the start.
  EXPECT_TRUE(b.sections[12]->used);
  EXPECT_FALSE(b.sections[6]->used);
}

TEST_F(ParsedBlockTest, StrippedTextParsesToTheSameStructure) {
  ParsedBlock b;
  b.init("gBRIX", kSample, 1, 0);
  // Stripping drops comment lines and trailing comments along with the spaces before them, keeps
  // indentation and ends every line with a newline; parsing that text again must give the same
  // text back.
  const std::string stripped = b.getStrippedBlock();
  EXPECT_EQ(stripped,
            "nprim = 1000; rseed = 7 ; ;\n"
            "verbose: input 5\n"
            "region: phantom; L = [1,2,3]\n"
            "field: F1; angle = 'a#b'\n"
            "region<\n"
            "    ID = box\n"
            "    score = [Dose, 'LET#d']\n"
            "    subregion<\n"
            "        ID = inner\n"
            "    subregion>\n"
            "region>\n"
            "path = a/b/c\n"
            "plugin: x; y = 1\n"
            "what is this\n");
  ParsedBlock again;
  again.init("gBRIX", stripped, 1, 0);
  EXPECT_EQ(again.getStrippedBlock(), stripped);
  EXPECT_EQ(again.parameters.size(), b.parameters.size());
  // getNamedBlockList returns both region blocks in input order, so back() is the multi-line one.
  ParsedBlock* region = again.getNamedBlockList("region").back();
  EXPECT_EQ(region->getStrippedBlock(), b.getNamedBlockList("region").back()->getStrippedBlock());
}

TEST_F(ParsedBlockTest, CarriageReturnLineEndsParseLikeLineFeeds) {
  std::string crlf;
  // Each line feed becomes a carriage return followed by a line feed.
  for (const char* p = kSample; *p != '\0'; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  ParsedBlock lf, cr;
  lf.init("gBRIX", kSample, 1, 0);
  cr.init("gBRIX", crlf, 1, 0);
  // Line ends are repaired when files are read; the parser itself also tolerates carriage returns.
  EXPECT_EQ(cr.getStrippedBlock(), lf.getStrippedBlock());
  EXPECT_EQ(kinds(cr), kinds(lf));
}

TEST_F(ParsedBlockTest, LineClassificationEdges) {
  struct Case {
    const char* line;
    int kind;
  };
  using P = ParsedBlock;
  // A bare "region:" is a directive; with content after the colon the same head makes a one-line
  // block.
  const Case cases[] = {{"deliver: 5", P::kDirective},          {"region: [1,2]", P::kOneLineBlock},
                        {"region:", P::kDirective},             {"x = 1", P::kParameters},
                        {"   ", P::kBlank},                     {"% c", P::kComment},
                        {"// c", P::kComment},                  {"hello", P::kUnknown},
                        {"/* one-line comment */", P::kComment}};
  for (const auto& c : cases) {
    ParsedBlock b;
    b.init("t", c.line, 1, 0);
    ASSERT_FALSE(b.sections.empty()) << c.line;
    EXPECT_EQ(b.sections[0]->kind, c.kind) << c.line;
  }
  // Markers inside brackets or quotes stay in the value; "//" in an unquoted value starts a comment.
  ParsedBlock marks;
  // Brackets and quotes protect "#" and "%", but in "x//y" the unquoted "//" begins a trailing
  // comment even without a space before it, leaving the value " x" and the comment "//y".
  marks.init("t", "v = [a#b, c%d] // real\nw = x//y\nq = \"50% off\" # c", 1, 0);
  EXPECT_EQ(kinds(marks), (std::vector<int>{P::kParameters, P::kTrailingComment, P::kParameters,
                                            P::kTrailingComment, P::kParameters, P::kTrailingComment}));
  EXPECT_EQ(marks.parameters[0].value, " [a#b, c%d]");
  EXPECT_EQ(marks.parameters[1].value, " x");
  EXPECT_EQ(marks.sections[3]->text, "//y");
  EXPECT_EQ(marks.parameters[2].value, " \"50% off\"");

  // Empty text still yields one blank section, and a trailing newline adds a blank after the
  // parameters.
  ParsedBlock empty;
  empty.init("t", "", 1, 0);
  EXPECT_EQ(kinds(empty), (std::vector<int>{P::kBlank}));
  ParsedBlock trailing;
  trailing.init("t", "a = 1\n", 1, 0);
  EXPECT_EQ(kinds(trailing), (std::vector<int>{P::kParameters, P::kBlank}));
}

// The commented "region>" does not close anything, the inner close only ends the inner block, and
// text after the outer "region>" does not stop it closing. This leaves three sections: the 7-line
// block, "x = 1" and the final blank.
TEST_F(ParsedBlockTest, NestedBlocksCloseAtMatchingDepth) {
  ParsedBlock b;
  b.init("t",
         "region<\n"
         "  ID = a\n"
         "  # not a close: region>\n"
         "  region<\n"
         "    ID = b\n"
         "  region>\n"
         "region> trailing text\n"
         "x = 1\n",
         1, 0);
  ASSERT_EQ(b.sections.size(), 3u);
  EXPECT_EQ(b.sections[0]->numLines, 7);
  EXPECT_EQ(b.parameters.size(), 1u);
  auto* outer = b.getNamedBlock("region", nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(outer->getNamedBlock("region", nullptr), nullptr);

  // The head line's trailing comment is cut; what follows "<" on the head line is ignored.
  ParsedBlock h;
  // The head's comment becomes its own trailing-comment section, which the dump leaves out.
  h.init("t", "   box< # comment\n ID = q\nbox>", 1, 0);
  EXPECT_EQ(h.sections[0]->block->name, "box");
  EXPECT_EQ(h.sections[1]->kind, ParsedBlock::kTrailingComment);
  EXPECT_EQ(dump(h).find("# comment"), std::string::npos);
}

TEST_F(ParsedBlockTest, LineLabelWidthFollowsTheLineCount) {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "a";
    text += std::to_string(i);
    text += " = 1\n";
  }
  ParsedBlock b;
  b.init("t", text, 1, 0);
  EXPECT_NE(dump(b).find("[07] a6 = 1"), std::string::npos);
  ParsedBlock late;
  late.init("t", text, 495, 0);
  EXPECT_NE(dump(late).find("[500] a5 = 1"), std::string::npos);
  ParsedBlock nine;
  nine.init("t", "a=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9", 1, 0);
  EXPECT_STREQ(nine.lineLabelFormat, "[%1d] ");
}

TEST_F(ParsedBlockTest, CopiesShareSectionsAndSurviveReparse) {
  auto original = std::make_unique<ParsedBlock>();
  original->init("t", "region: a; x = 1\nregion<\n ID = b\nregion>", 1, 0);
  // The copy shares the section records, so looking up "region" through the copy marks the
  // original's section as used.
  ParsedBlock copy = *original;
  EXPECT_NE(copy.getNamedBlock("region", nullptr), nullptr);
  EXPECT_TRUE(original->sections[0]->used);  // shared section records
  original->init("t", "y = 2", 1, 0);        // the original releases its old contents...
  ASSERT_EQ(copy.sections.size(), 2u);       // ...and the copy still holds them
  EXPECT_EQ(copy.sections[1]->block->parameters[0].name, "ID");
  original.reset();
  // Both the one-line and the multi-line region survive in the copy after the original is gone.
  EXPECT_EQ(copy.getNamedBlockList("region").size(), 2u);
}

struct SyntaxError {
  const char* text;
  const char* message;
};

// The death-test message is a regular expression, which is why each "*" of a comment marker is
// written "\\*".
TEST_F(ParsedBlockTest, SyntaxErrorsExitWithMessageAndLine) {
  const SyntaxError cases[] = {
      {"a = 1\n/* x\n/* y\n*/", "Syntax error: cannot have nested multiline comments \nOffending line 3:\n/\\* y"},
      {"a = 1\nb */", "Syntax error: unbalanced end of a multiline comment\nOffending line 2:\nb \\*/"},
      {"a = 1\n/* open\nb = 2", "Syntax error: unbalanced multiline comment\nmultiline comments cannot start "
                                "and end at different block levels\nCheck multiline comment starting at line 2"},
      {"a = 1\nx = 3 > 2", "Syntax error: unbalanced end of multiline block at line 2:\nx = 3 > 2"},
      {"a = 1\nregion<\n ID = a", "Error: did not find the closing clause region>\nOffending line 2:\nregion<"},
      {"region<\n/* x\nregion>\n*/", "Syntax error: unbalanced multiline comment"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ParsedBlock b;
          b.init("gBRIX", c.text, 1, 0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

// Nesting is bounded: each level keeps a copy of the rest of its line, so a long line of "a:a:..." once
// took minutes and gigabytes and then overflowed the stack. At the bound a block still parses.
TEST_F(ParsedBlockTest, BlocksNestedTooDeeplyAreASyntaxErrorNamingTheLine) {
  // kMaxLevel prefixes of "a:" nest one-line blocks exactly kMaxLevel deep, the deepest holding
  // "y=1"; the multi-line text reaches the same depth with kMaxLevel "m<" heads and as many
  // closes.
  std::string oneLine = "x = 1\n";
  for (int k = 0; k < ParsedBlock::kMaxLevel; ++k) oneLine += "a:";
  oneLine += "y=1";
  std::string multiLine = "x = 1\n";
  for (int k = 0; k < ParsedBlock::kMaxLevel; ++k) multiLine += "m<\n";
  multiLine += "y = 1\n";
  for (int k = 0; k < ParsedBlock::kMaxLevel; ++k) multiLine += "m>\n";

  for (const std::string& text : {oneLine, multiLine}) {
    ParsedBlock b;
    b.init("gBRIX", text, 1, 0);
    const ParsedBlock* deepest = &b;
    // Follows the first section that has a block at each level until a level has none, reaching
    // the innermost block.
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (const auto& s : deepest->sections)
        if (s->block) {
          deepest = s->block.get();
          deeper = true;
          break;
        }
    }
    EXPECT_EQ(deepest->level, ParsedBlock::kMaxLevel);
    ASSERT_EQ(deepest->parameters.size(), 1u);
    EXPECT_EQ(deepest->parameters[0].name, "y");
  }

  const std::string message = "Syntax error: blocks nested more than " + std::to_string(ParsedBlock::kMaxLevel) +
                              " levels deep\nOffending line ";
  EXPECT_EXIT(
      {
        ParsedBlock b;
        b.init("gBRIX", "a:" + oneLine.substr(6), 1, 0);
      },
      ::testing::ExitedWithCode(1), message + "1:");
  EXPECT_EXIT(
      {
        ParsedBlock b;
        b.init("gBRIX", "x = 1\nm<\n" + multiLine.substr(6) + "m>\n", 1, 0);
      },
      ::testing::ExitedWithCode(1), message + std::to_string(2 + ParsedBlock::kMaxLevel) + ":");
  // A 40 kB line, as the fuzzer's inputs grew to: refused at once.
  std::string huge;
  for (int k = 0; k < 20000; ++k) huge += "a:";
  EXPECT_EXIT(
      {
        ParsedBlock b;
        b.init("gBRIX", huge + "y=1", 1, 0);
      },
      ::testing::ExitedWithCode(1), message + "1:");
}

}  // namespace
}  // namespace brix
