// Readers of name = value lines and the line utilities.
#include "input/line_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "input/known_symbols.h"

namespace brix {
namespace {

using Lines = std::vector<std::string>;

// verboseInput is switched off so the readers do not echo what they read, and it is set back to
// true afterwards.
struct LineReaders : ::testing::Test {
  void SetUp() override {
    verboseInput = false;
    knownSymbolsStack.clear();
  }
  void TearDown() override {
    verboseInput = true;
    knownSymbolsStack.clear();
  }
};

TEST_F(LineReaders, NumericAndBoolReaders) {
  EXPECT_EQ(getIntParam("nx = 12", "nx", 0), 12);
  // A fractional value is cut to its whole part, 12.9 giving 12.
  EXPECT_EQ(getIntParam("nx=12.9", "nx", 0), 12);
  // A value that is not a number does not end the search: the later nx=7 line supplies 7. An empty
  // value falls back to the default 3.
  EXPECT_EQ(getIntParam("nx=abc\nnx=7", "nx", 0), 7);
  EXPECT_EQ(getIntParam("nx=", "nx", 3), 3);
  // Blanks inside the written name are ignored, so "L x" matches Lx. Letters after the number are
  // dropped, so 5abc gives 5.
  EXPECT_EQ(getFloatParam("L x = 2", "Lx", 0.0), 2.0);
  EXPECT_EQ(getFloatParam("a = 5abc", "a", 0.0), 5.0);
  std::istringstream u("n = 18446744073709551615");
  // The stream reader holds the full unsigned 64-bit range, up to 18446744073709551615.
  EXPECT_EQ(getUint64Param(u, "n", 0), 18446744073709551615ull);
  EXPECT_TRUE(getBoolParam("flag = True", "flag", false));
  EXPECT_FALSE(getBoolParam("flag=.f.", "flag", true));
  EXPECT_TRUE(getBoolParam("flag=yes\nflag=t", "flag", false));
  std::istringstream s("a = 1\nb=2");
  EXPECT_TRUE(paramIsPresent(s, "b"));
  EXPECT_FALSE(paramIsPresent(s, "c"));
  // Every name the readers were asked for is registered once, in order, so nx read twice appears
  // once. The names checked only by paramIsPresent are not added.
  EXPECT_EQ(getKnownSymbols(), (Lines{"nx", "Lx", "a", "n", "flag"}));

  verboseInput = true;
  testing::internal::CaptureStdout();
  getIntParam("nx = 5.7", "nx", 0);
  getBoolParam("flag=yes\nflag=T", "flag", false);
  // The echo is tab, name, colon, then the value. Numbers appear as written, 5.7 and not 5, while
  // booleans are lowercased, T becoming t; each matching line is echoed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tnx: 5.7\n\tflag: yes\n\tflag: t\n");
}

TEST_F(LineReaders, LongLineEndsTheSearch) {
  // The first line is longer than the reader takes, which ends the search there. The n on the next
  // line is never reached and the default 9 is returned.
  const std::string text = "x" + std::string(1100, ' ') + "= 1\nn = 4\n";
  EXPECT_EQ(getIntParam(text.c_str(), "n", 9), 9);
}

TEST_F(LineReaders, StringAndNamedLines) {
  struct Case {
    const char* text;
    const char* out;
  };
  // Quotes are stripped, the value may contain '=', and an empty value gives "". A missing name or
  // an unclosed quote gives the default "def".
  const Case cases[] = {{"file = 'my file.raw'", "my file.raw"}, {"file = 'abc\nfile = x", "def"},
                        {"file = a=b", "a=b"},                   {"file =", ""},
                        {" file  = \"q\" ", "q"},                {"other = 1", "def"},
                        {"file = '", "def"}};
  for (const auto& c : cases) {
    char* v = getStringParam(c.text, "file", "def");
    EXPECT_STREQ(v, c.out) << c.text;
    // getStringParam returns a new[] array that the caller owns, so each result is freed with
    // delete[].
    delete[] v;
  }
  std::istringstream in("x 1\nROI  1 2\n");
  std::string r;
  // "x 1" has no equals sign, so it is not a match and the default none is returned.
  getStringParam(r, in, "x", "none");
  EXPECT_EQ(r, "none");
  char dest[8];
  // One character after the name is skipped and the rest is copied. "ROI  1 2" gives " 1 2", and
  // "ROI 123456789" into 8 bytes keeps 7 characters plus the terminator: "1234567".
  getNamedLine(in, dest, sizeof dest, "ROI", "d");
  EXPECT_STREQ(dest, " 1 2");
  std::istringstream alone("ROI");
  getNamedLine(alone, dest, sizeof dest, "ROI", "d");
  EXPECT_STREQ(dest, "");
  std::istringstream cut("ROI 123456789");
  getNamedLine(cut, dest, sizeof dest, "ROI", "d");
  EXPECT_STREQ(dest, "1234567");
}

TEST_F(LineReaders, ThreeNumbers) {
  const vec3dRT def(7, 8, 9);
  // Brackets, blanks and commas may separate the three numbers, and a fourth number is ignored.
  const Lines good = {"Offset = [1, -2.5, 3e2]", "Offset = 1 -2.5 300", "Offset=1,-2.5,300", "  Offset = 1 -2.5 300 4"};
  for (auto text : good) {
    const vec3dRT v = getVec3dRT(text, "Offset", def);
    EXPECT_EQ(v.x, 1.f) << text;
    EXPECT_EQ(v.y, -2.5f) << text;
    EXPECT_EQ(v.z, 300.f) << text;
  }
  // Two numbers, a word, a colon or a malformed exponent give the default. So does a first line
  // named Offsets, even with a proper Offset line after it.
  const Lines bad = {"Offset = 1 2", "Offset = 1 2 x", "Offset: 1 2 3", "Offsets = 1 2 3\nOffset = 1 2 3",
                     "Offset = 1e 2 3", "Nothing = 1 2 3"};
  for (auto text : bad) {
    const vec3dRT v = getVec3dRT(text, "Offset", def);
    EXPECT_EQ(v.x, 7.f) << text;
    EXPECT_EQ(v.z, 9.f) << text;
  }
  std::string t = "DimSize = 10 20 30.7";
  const i3d n = getI3d(t, "DimSize", i3d{1, 1, 1});
  // getI3d cuts 30.7 down to 30.
  EXPECT_EQ(n.z, 30);
}

TEST_F(LineReaders, LineUtilities) {
  // A final newline yields an empty last line unless empties are dropped. An empty text gives one
  // empty line, and the trim flag removes leading blanks and tabs.
  EXPECT_EQ(getLines("a\nb\n", false, false), (Lines{"a", "b", ""}));
  EXPECT_EQ(getLines("a\nb\n", true, false), (Lines{"a", "b"}));
  EXPECT_EQ(getLines("", false, false), (Lines{""}));
  EXPECT_EQ(getLines("  a\n\t b", false, true), (Lines{"a", "b"}));
  EXPECT_EQ(getNamedLines("x: 1\n  x: 2\ny: 3\n", "x:"), (Lines{"x: 1", "x: 2"}));
  // The one-line group gives its value as it is. A multi-line group's lines are joined with "; ",
  // and c=3; is not given a second semicolon: it becomes "c=3; ".
  EXPECT_EQ(getParamLines("T: a=1\nT<\nb=2\nc=3;\nT>\n", "T"), (Lines{"a=1", "b=2; c=3; "}));
  char line[] = "  a   =  b";
  // Blanks around the equals sign and at the start are removed, and a trailing run of blanks
  // shrinks to a single one.
  equalSignEducator(line);
  EXPECT_STREQ(line, "a=b");
  char tail[] = "a b   ";
  equalSignEducator(tail);
  EXPECT_STREQ(tail, "a b ");
  testing::internal::CaptureStderr();
  // A file that cannot be opened yields no lines and a single error line on stderr.
  EXPECT_TRUE(readLines("/nonexistent/file.txt", false, false).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: could not open and load file: /nonexistent/file.txt\n");
  std::string text = "a = 1 b=2", result;
  testing::internal::CaptureStdout();
  // The text is compacted like a single line, printed after "educated", then split at blanks into
  // one name=value per line.
  buffer2ParamLines(text, result);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "educated \na=1 b=2\n");
  EXPECT_EQ(result, "a=1\nb=2\n");
}

// A byte-order mark at the start of a text is the writer's mark: every line reader passes over it, on the
// first read and after a rewind. Anywhere else it stays in the line, for the reader to refuse; bytes that
// only begin like it are read as they are.
TEST_F(LineReaders, AByteOrderMarkStartingTheTextIsPassedOver) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(getLines(bom + "a\r\nb\n", true, false), (Lines{"a", "b"}));
  EXPECT_EQ(getLines(bom, false, false), (Lines{""}));
  EXPECT_EQ(getLines("a\n" + bom + "b\n", true, false), (Lines{"a", bom + "b"}));
  EXPECT_EQ(getLines("\xEF\xBB" "a\n", true, false), (Lines{"\xEF\xBB" "a"}));
  EXPECT_EQ(getIntParam((bom + "NDims = 3\nnx = 4\n").c_str(), "NDims", 0), 3);
  std::istringstream header(bom + "DimSize = 4 5 6\n");
  EXPECT_EQ(getI3d(header, "DimSize", i3d{0, 0, 0}).y, 5);
  // The second read starts from the top of the stream again, and the mark is again passed over.
  EXPECT_EQ(getI3d(header, "DimSize", i3d{0, 0, 0}).z, 6);  // read again from the start

  std::istringstream in(bom + "x 1\r\n" + bom + "y 2\n");
  std::string line;
  ASSERT_TRUE(readTextLine(in, line));
  EXPECT_EQ(line, "x 1");
  ASSERT_TRUE(readTextLine(in, line));
  EXPECT_EQ(line, bom + "y 2");
  EXPECT_FALSE(readTextLine(in, line));
  std::istringstream empty("");
  EXPECT_FALSE(readTextLine(empty, line));

  std::string text = bom + "a" + bom;
  // Only a mark at the very start is removed, and the return says whether one was; the trailing
  // mark stays.
  EXPECT_TRUE(dropByteOrderMark(text));
  EXPECT_EQ(text, "a" + bom);
  EXPECT_FALSE(dropByteOrderMark(text));
  EXPECT_EQ(byteOrderMarkNote("abc"), "");
  EXPECT_NE(byteOrderMarkNote("a" + bom).find("byte-order mark, U+FEFF"), std::string::npos);
  EXPECT_EQ(byteOrderMarkPlace("abc\n"), "");
  EXPECT_EQ(byteOrderMarkPlace(bom + "abc"), "line 1, column 1");
  // The place is counted from 1: in "a\nbc\nde" the mark follows "de" on the third line, so it is
  // column 3.
  EXPECT_EQ(byteOrderMarkPlace("a\nbc\nde" + bom), "line 3, column 3");
}

TEST_F(LineReaders, GroupErrorsExit) {
  // An opening clause before the previous one is closed, or a group never closed, exits with
  // status 1.
  EXPECT_EXIT(getParamLines("T<\nT<\nT>\n", "T"), ::testing::ExitedWithCode(1),
              "found two consecutive opening clauses T<\nNested multiline definition for parameter T are not allowed");
  EXPECT_EXIT(getParamLines("T<\na=1\n", "T"), ::testing::ExitedWithCode(1), "did not find the closing clause T>");
  Lines l;
  // An empty list of lines makes stripCommentLines exit with status 1.
  EXPECT_EXIT(stripCommentLines(l), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace brix
