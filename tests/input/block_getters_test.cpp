// Block queries and typed getters: flags, result codes, marking of what was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/known_symbols.h"
#include "input/parsed_block.h"

namespace brix {
namespace {

// Each test starts from the same static state: the comment markers are set to "#", "%", "/" and
// "//", and the known-symbol registry is emptied. The markers are saved and restored because
// ParsedBlock::comments is shared by every block, and the registry is cleared again so no later
// test sees this one's names.
struct BlockGetters : ::testing::Test {
  void SetUp() override {
    saved = ParsedBlock::comments;
    ParsedBlock::comments = {"#", "%", "/", "//"};
    knownSymbolsStack.clear();
  }
  void TearDown() override {
    ParsedBlock::comments = saved;
    knownSymbolsStack.clear();
  }
  // Returns a fresh block parsed under the name "t", so each case starts with every definition
  // unread.
  ParsedBlock parse(const std::string& text) {
    ParsedBlock b;
    b.init("t", text, 1, 0);
    return b;
  }
  std::vector<std::string> saved;
};

// Block "a = 1\na = 2", output -1, default 7. Flags 1 and 0 read the first value (1) and flag 2
// reads the last (2). Flag 8 also reads 1. Flag 4, alone or in 12, refuses the repeat with -601,
// leaves the output at -1 and marks neither definition. A successful read marks both definitions
// as read.
TEST_F(BlockGetters, FlagsAndResultCodes) {
  struct Case {
    int flags;
    int code;
    double out;
    bool marked;
  };
  // Two definitions, values 1 then 2; the output starts at -1 and the default is 7.
  const Case cases[] = {
      {1, 0, 1, true}, {2, 0, 2, true}, {4, -601, -1, false}, {8, 0, 1, true}, {12, -601, -1, false}, {0, 0, 1, true}};
  for (const auto& c : cases) {
    ParsedBlock b = parse("a = 1\na = 2");
    double out = -1;
    EXPECT_EQ(b.getParam("a", out, 7.0, c.flags), c.code) << c.flags;
    EXPECT_EQ(out, c.out) << c.flags;
    EXPECT_EQ(b.parameters[0].unparsed, !c.marked) << c.flags;
    EXPECT_EQ(b.parameters[1].unparsed, !c.marked) << c.flags;
    EXPECT_EQ(Parameter::lastSearchedParname, "a");
  }
  // With a name that is absent, flag 8 returns -600 and leaves the output as it was, while flag 1
  // stores the default 7 and returns 0.
  ParsedBlock b = parse("x = 1");
  double out = -1;
  EXPECT_EQ(b.getParam("a", out, 7.0, 8), -600);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(b.getParam("a", out, 7.0, 1), 0);
  EXPECT_EQ(out, 7);
  // The registry holds "a" once, although "a" was requested seven times.
  EXPECT_EQ(getKnownSymbols(), (std::vector<std::string>{"a"}));  // registered whatever the outcome
}

TEST_F(BlockGetters, NumericConversions) {
  // This test contrasts readable and unreadable values. "5 cm" gives -602, keeps the output and
  // leaves the definition unread. Ints truncate toward zero (2.9 becomes 2, -2.9 becomes -2). A
  // short keeps the low 16 bits of 70000. "12abc" reads as 12 into an unsigned long, but "abc"
  // fails.
  ParsedBlock b = parse("d = 1.5e3; u = 5 cm; i = 2.9; n = -2.9; s = 70000; big = 12abc; word = abc; e =");
  double d = 0;
  EXPECT_EQ(b.getParam("d", d, 0.0, 1), 0);
  EXPECT_EQ(d, 1500);
  testing::internal::CaptureStderr();
  d = 4;
  EXPECT_EQ(b.getParam("u", d, 0.0, 1), -602);
  EXPECT_EQ(d, 4);
  EXPECT_TRUE(b.parameters[1].unparsed);
  float f = 3;
  EXPECT_EQ(b.getParam("u", f, 0.f, 1), -602);
  EXPECT_EQ(f, 3.f);
  testing::internal::GetCapturedStderr();
  int i = 0;
  EXPECT_EQ(b.getParam("i", i, 0, 1), 0);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(b.getParam("n", i, 0, 1), 0);
  EXPECT_EQ(i, -2);
  short s = 0;
  EXPECT_EQ(b.getParam("s", s, short(0), 1), 0);
  EXPECT_EQ(s, static_cast<short>(70000 & 0xFFFF));
  unsigned long ul = 0;
  EXPECT_EQ(b.getParam("big", ul, 0ul, 1), 0);
  EXPECT_EQ(ul, 12u);
  unsigned long long ull = 9;
  EXPECT_EQ(b.getParam("word", ull, 0ull, 1), -602);
  EXPECT_EQ(ull, 9u);
  // "e =" has no name, so nothing is found under "e" and the default is stored.
  EXPECT_EQ(b.getParam("e", i, 42, 1), 0);
  EXPECT_EQ(i, 42);
}

TEST_F(BlockGetters, VectorBoolAndString) {
  ParsedBlock b = parse("v = [1,2,3]; w = [1,2]; x = [1, ,3]");
  vec3dRT v(0, 0, 0);
  EXPECT_EQ(b.getParam("v", v, vec3dRT(9, 9, 9), 1), 0);
  EXPECT_EQ(v.x, 1.f);
  EXPECT_EQ(v.z, 3.f);
  // Two components give -51, a code separate from the -602 of the blank middle component below.
  EXPECT_EQ(b.getParam("w", v, vec3dRT(9, 9, 9), 1), -51);
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.getParam("x", v, vec3dRT(9, 9, 9), 1), -602);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.getParam("none", v, vec3dRT(9, 8, 7), 1), 0);
  EXPECT_EQ(v.y, 8.f);

  struct BoolCase {
    const char* value;
    int code;
    bool out;
  };
  // Only the true/false words and their one-letter forms are accepted. "1" and "yes" give -602 and
  // leave the output true.
  const BoolCase bools[] = {{"TRUE", 0, true}, {"t", 0, true},  {"F", 0, false},
                            {"false", 0, false}, {"1", -602, true}, {"yes", -602, true}};
  for (const auto& c : bools) {
    ParsedBlock p = parse(std::string("f = ") + c.value);
    bool out = true;
    EXPECT_EQ(p.getParam("f", out, false, 1), c.code) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }

  struct StringCase {
    const char* value;
    int code;
    const char* out;
  };
  // Quotes are stripped, and a double-quoted text inside single quotes loses both pairs. An
  // unclosed quote gives -602 and keeps "old". A lone quote yields the empty string, and an
  // unquoted value is trimmed.
  const StringCase strings[] = {{"'abc'", 0, "abc"},       {"\"abc\"", 0, "abc"}, {"'\"abc\"'", 0, "abc"},
                                {"'abc", -602, "old"},     {"'", 0, ""},          {" plain text ", 0, "plain text"}};
  for (const auto& c : strings) {
    ParsedBlock p = parse(std::string("s = ") + c.value);
    std::string out = "old";
    EXPECT_EQ(p.getParam("s", out, "def", 1), c.code) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }
}

// In "a = 1; b = 2 ; a = 3", occurrence 2 of "a" is the third definition, so the index is 2. A
// missing occurrence gives -601, keeps the value and sets the index to -1. An absent name gives 0
// and an empty value. getParameters keeps the blanks around each piece.
TEST_F(BlockGetters, DefinitionsAndPresence) {
  ParsedBlock b = parse("a = 1; b = 2 ; a = 3\nhidden: x");
  EXPECT_TRUE(b.paramIsPresent("a"));
  EXPECT_TRUE(b.parameters[0].unparsed);  // presence does not read
  std::string value = "keep";
  int index = 5;
  EXPECT_EQ(b.getParamDefinition("a", 2, value, &index), 0);
  EXPECT_EQ(value, " 3");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(b.getParamDefinition("a", 4, value, &index), -601);
  EXPECT_EQ(value, " 3");
  EXPECT_EQ(index, -1);
  EXPECT_EQ(b.getParamDefinition("zz", 1, value, &index), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(b.parNames(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(b.getParamLines(), (std::vector<std::string>{"a = 1; b = 2 ; a = 3"}));
  EXPECT_EQ(b.getParameters(), (std::vector<std::string>{"a = 1", " b = 2 ", " a = 3"}));

  ParsedBlock c = parse("a = 1\nb = 2");
  std::string name;
  // The list order is {"b","a"}, yet "a" comes back: the search follows the order of the block's
  // definitions, not the order of the list.
  EXPECT_EQ(c.getFirstOccurrenceInParamList({"b", "a"}, name, value), 0);
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, " 1");
  EXPECT_EQ(Parameter::lastSearchedParname, "a");
  EXPECT_EQ(c.getFirstOccurrenceInParamList({"x"}, name, value), 0);
  EXPECT_EQ(name, "");
}

TEST_F(BlockGetters, BlocksAndDirectives) {
  ParsedBlock b = parse("region: a; x=1\nverbose: input 5\n  verbose: indented\nregion<\n ID = b\nregion>\n"
                        "verbose : spaced\nverbose: physics 2\nfield: f; y=2");
  // Passing the previous result gives the next block of that name, and nullptr after the last one.
  // A block that has been fetched is marked used.
  ParsedBlock* first = b.getNamedBlock("region", nullptr);
  ASSERT_NE(first, nullptr);
  ParsedBlock* second = b.getNamedBlock("region", first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->kind, ParsedBlock::kMultiLineBlock);
  EXPECT_EQ(b.getNamedBlock("region", second), nullptr);
  EXPECT_EQ(b.getNamedBlockList("region").size(), 2u);
  EXPECT_TRUE(b.sections[0]->used);

  // A directive is found only where its line starts with the exact name. Passing the previous text
  // resumes after it, and the empty string comes back at the end.
  std::string d = b.getNamedDirective("verbose:", "");
  EXPECT_EQ(d, "verbose: input 5");
  d = b.getNamedDirective("verbose:", d);
  EXPECT_EQ(d, "verbose: physics 2");  // the indented and the spaced ones are not found
  EXPECT_EQ(b.getNamedDirective("verbose:", d), "");
  EXPECT_EQ(b.getNamedDirective(std::vector<std::string>{"nothing:", "verbose:"}, ""), "verbose: input 5");

  EXPECT_EQ(first->getContent(), " a; x=1");
  // The one-line form is rebuilt as name, colon, a blank and the content (which keeps its own
  // leading blank). The multi-line form keeps its closing line's newline.
  EXPECT_EQ(first->getWholeBlock(), "region:  a; x=1");
  EXPECT_EQ(second->getWholeBlock(), "region<\n ID = b\nregion>\n");
}

}  // namespace
}  // namespace brix
