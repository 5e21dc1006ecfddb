/*
 * Exercises the string helpers of input/string_tools.h: trimming and case changes, line
 * classification, integer and number parsing, splitting and joining, quote and bracket tracking,
 * number formatting, carriage-return conversion and weighted edit distances. The assertions pin
 * down edge cases such as empty inputs, null pointers, embedded NUL bytes, unpaired quotes, and
 * weights that make insertion, deletion and substitution cost differently. The death test relies
 * on gtest running the call in a child process, since the conversion helper exits with status 1
 * when the replacement is longer than one character.
 */
#include "input/string_tools.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace brix {
namespace {

using Strings = std::vector<std::string>;

TEST(StringTools, TrimmingAndCase) {
  std::string s = "  a b \t";
  trim(s);
  EXPECT_EQ(s, "a b");
  EXPECT_EQ(trim(std::string("   ")), "");
  EXPECT_EQ(trim(std::string(" ab\0cd ", 7)), "ab");  // cut at the embedded NUL
  EXPECT_EQ(ltrim(std::string(" \tx ")), "x ");
  EXPECT_EQ(rtrim(std::string(" x \n")), " x");
  char buf[] = "  x y  ";
  trim(buf);
  EXPECT_STREQ(buf, "x y");
  char all[] = " \t ";
  trim(all);
  EXPECT_STREQ(all, "");
  trim(static_cast<char*>(nullptr));  // accepted, no effect
  std::string z = " a b\tc ";
  zapspaces(z);
  EXPECT_EQ(z, "abc");
  Strings v = {" a ", "b\t"};
  trim(v);
  EXPECT_EQ(v, (Strings{"a", "b"}));
  // The leading blank is kept and the first letter after it is upper-cased, giving " Abc".
  EXPECT_EQ(capitalize(" abc"), " Abc");
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(tolower("AbC"), "abc");
  EXPECT_EQ(toupper("AbC"), "ABC");
}

TEST(StringTools, Classification) {
  // A line counts as a comment when, after leading blanks, it starts with a listed marker. An
  // empty list matches nothing, while an empty marker matches every line.
  EXPECT_TRUE(isComment("   #x", {"#"}));
  EXPECT_FALSE(isComment("#x", {}));
  EXPECT_TRUE(isComment("// c", {"/"}));
  EXPECT_TRUE(isComment("anything", {""}));
  EXPECT_TRUE(isMultilineComment_start("  /* a"));
  EXPECT_TRUE(isMultilineComment_end("a */"));
  EXPECT_FALSE(isMultilineComment_end("a */ "));
  EXPECT_FALSE(isMultilineComment_end("a */ b */"));
  EXPECT_TRUE(isAlphaNumOnly("a_b.c9"));
  EXPECT_TRUE(isAlphaNumOnly(""));
  EXPECT_FALSE(isAlphaNumOnly("a-b"));
  EXPECT_TRUE(emptyline(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(isWhiteSpace(" \t\r\n"));
  EXPECT_FALSE(isSpaceOnly(" x"));
  EXPECT_TRUE(isEndingWith("abc", "bc"));
  EXPECT_TRUE(isEndingWith("abc", ""));
  EXPECT_FALSE(isEndingWith("c", "bc"));
  EXPECT_TRUE(beginsWith("pb12", "pb"));
  EXPECT_TRUE(beginsWith("abc", "abc"));
  EXPECT_TRUE(beginsWith("abc", ""));
  EXPECT_FALSE(beginsWith("p", "pb"));
  EXPECT_FALSE(beginsWith(" pb", "pb"));
  EXPECT_TRUE(icompare("TrUe", "true"));
  EXPECT_FALSE(icompare("true", "tru"));
  EXPECT_TRUE(ifindInList("A", {"b", "a"}));
  EXPECT_FALSE(findInList("A", {"b", "a"}));
  EXPECT_EQ(alphanumericCharacters.size(), 64u);
}

TEST(StringTools, IntegerAndNumericTests) {
  struct Case {
    const char* text;
    bool integer;
    bool numeric;
  };
  // A leading blank is accepted but a trailing one is not. An exponent or a value too large for an
  // integer makes the text numeric but not an integer, and the empty string is neither.
  const Case cases[] = {{"12", true, true},   {" 12", true, true}, {"12 ", false, false},
                        {"1e3", false, true}, {"", false, false},  {"99999999999999999999", false, true},
                        {"-7", true, true},   {"x", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isInteger(c.text), c.integer) << c.text;
    EXPECT_EQ(isNumeric(c.text), c.numeric) << c.text;
  }
  long v = 0;
  ASSERT_TRUE(isInteger("42", &v));
  EXPECT_EQ(v, 42);
  double d = 0;
  ASSERT_TRUE(isNumeric("1e3", &d));
  EXPECT_EQ(d, 1000.0);
  v = 5;
  EXPECT_FALSE(isInteger("x", &v));
  EXPECT_EQ(v, 5);
}

TEST(StringTools, Splitting) {
  // strtokens drops empty fields, while strtokens_each_sep keeps one field per gap: ",,a,,b," has
  // five separators and so six fields, four of them empty.
  EXPECT_EQ(strtokens(",,a,,b,", ","), (Strings{"a", "b"}));
  EXPECT_EQ(strtokens_each_sep(",,a,,b,", ","), (Strings{"", "", "a", "", "b", ""}));
  EXPECT_TRUE(strtokens("", ",").empty());
  EXPECT_TRUE(strtokens(",,,", ",").empty());
  EXPECT_TRUE(strtokens_each_sep("", ",").empty());
  EXPECT_EQ(strtokens_each_sep("abc", ""), (Strings{"abc"}));
  EXPECT_EQ(strtokens("a b\tc", " \t"), (Strings{"a", "b", "c"}));
  EXPECT_TRUE(strtokens_quotes("'a' b", " ").empty());
  EXPECT_EQ(join(Strings{"a", "b", "c"}, "|"), "a|b|c");
  EXPECT_EQ(join(Strings{}, "|"), "");
}

TEST(StringTools, QuotesAndBrackets) {
  EXPECT_TRUE(isInsideQuotes("x = 'a#b'", 6, 1));
  EXPECT_FALSE(isInsideQuotes("x = 'ab#'", 7, 1));
  EXPECT_FALSE(isInsideQuotes("x = 'a#b'", std::string::npos, 1));
  EXPECT_FALSE(isInsideQuotes("x = 'a#b'", 6, 0));
  EXPECT_TRUE(isInsideQuotes("x = \"a'#b\"", 7, 1));  // the other kind inside is ignored
  EXPECT_FALSE(isInsideQuotes("x = 'a #b", 7, 1));    // unpaired quote
  EXPECT_TRUE(isInsideBrackets("v = [1,2] #", 6, 1));
  EXPECT_FALSE(isInsideBrackets("v = [1,2] #", 10, 1));
  // One digit per character gives the bracket depth. An opening bracket shows the depth outside it
  // and a closing bracket the depth after it closes, so [a[b]] reads 0,1,1,2,1,0.
  EXPECT_EQ(getListLevelRepresentation("[a[b]]"), "011210");
  EXPECT_TRUE(isInsideBrackets("a]b", 2, 1));  // a surplus closing bracket counts as inside
  struct Case {
    const char* text;
    int code;
  };
  // Single-quote problems give codes in the 50s and double-quote problems codes in the 60s. The
  // last digit is 0 for an unclosed quote, 1 for a third quote of the same kind, and 2 for a quote
  // of the other kind after a closed pair. The other kind nested inside a pair is accepted.
  const Case cases[] = {{"'ab'", 0},  {"'a", 50},     {"'a'b'", 51},      {"'a' \"b\"", 52},
                        {"\"a", 60},  {"\"a\"b\"", 61}, {"\"a\" 'b'", 62}, {"plain", 0},
                        {"'a\"b\"c'", 0}};
  for (const auto& c : cases) EXPECT_EQ(checkBalancedQuotes(c.text), c.code) << c.text;
}

TEST(StringTools, NumbersToText) {
  EXPECT_EQ(itoa(-5), "-5");
  EXPECT_EQ(itoa(7L), "7");
  EXPECT_EQ(ftoa(0.1f), "0.1");
  EXPECT_EQ(ftoa(1e20), "1e+20");
}

// educateCarriageReturn edits a NUL-terminated char array in place, so the text is copied into
// one. Reading it back stops at the first NUL, which is where a shortened result ends.
std::string educated(std::string text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  educateCarriageReturn(buf.data(), "\n");
  return std::string(buf.data());
}

TEST(StringTools, EducateCarriageReturn) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"a\rb\rc", "a\nb\nc"},
      {"a\nb\nc\n", "a\nb\nc\n"},
      {"a\r\nb\r", "a\nb\n"},         // a lone carriage return at the end
      {"a\r\nb\rc\r\nd", "a\nb\nc\nd"},  // a lone carriage return never swallows the next character
      {"a\r\nb\rx", "a\nb\nx"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(educated(c.in), c.out) << c.in;
}

TEST(StringToolsDeathTest, EducateCarriageReturnNeedsOneCharacter) {
  char text[] = "a\r\nb";
  EXPECT_EXIT(educateCarriageReturn(text, "\r\n"), ::testing::ExitedWithCode(1),
              "carriage return substitution not implemented");
}

TEST(StringTools, EditDistance) {
  // The weights apply to deletion, insertion and substitution in that order. Dropping d costs 100
  // and adding d costs 10. A substitution at 1000 is dearer than one deletion plus one insertion,
  // so abc to abd costs 100 + 10 = 110.
  const int w[3] = {100, 10, 1000};
  EXPECT_EQ(LevenshteinDistance("abc", "abc"), 0);
  EXPECT_EQ(LevenshteinDistance("abc", "abd"), 1);
  EXPECT_EQ(LevenshteinDistance("abcd", "abc", w), 100);
  EXPECT_EQ(LevenshteinDistance("abc", "abcd", w), 10);
  EXPECT_EQ(LevenshteinDistance("abc", "abd", w), 110);
  EXPECT_EQ(LevenshteinDistance(std::string("ab"), std::string(""), w), 200);
  EXPECT_EQ(iLevenshteinDistance("ABC", "abc"), 0);
  const int w2[3] = {100, 1, 1000};
  EXPECT_EQ(iLevenshteinDistance("enrgy", "energy", w2), 1);
  // After case folding only the leading e is shared. Deleting n, r, g and y costs 4 x 100, and
  // inserting m, a and x costs 3 x 10, giving 430.
  EXPECT_EQ(iLevenshteinDistance("enrgy", "eMax", w), 430);
}

// Below the cutoff the bounded distance is the distance; at or above it, any value not below the cutoff.
TEST(StringTools, BoundedEditDistance) {
  const int w[3] = {100, 10, 1000};
  // With weights, an empty first string costs three insertions (30). The 16-character name against
  // x costs 16 deletions plus one insertion: 1600 + 10 = 1610.
  struct Case {
    const char* a;
    const char* b;
    const int* weights;
    int distance;
  } cases[] = {{"abc", "abc", nullptr, 0}, {"kitten", "sitting", nullptr, 3}, {"abc", "abd", w, 110},
               {"enrgy", "eMax", w, 430},  {"", "abc", w, 30},                {"a very long name", "x", w, 1610}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(LevenshteinDistance(c.a, c.b, c.weights), c.distance);
    for (int cutoff : {c.distance + 1, c.distance + 1000, std::numeric_limits<int>::max()})
      EXPECT_EQ(boundedLevenshteinDistance(c.a, c.b, c.weights, cutoff), c.distance);
    for (int cutoff : {0, c.distance / 2, c.distance})
      EXPECT_GE(boundedLevenshteinDistance(c.a, c.b, c.weights, cutoff), cutoff);
  }
}

}  // namespace
}  // namespace brix
