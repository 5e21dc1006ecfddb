/*
 * Checks how a Parameter splits one definition into a trimmed name and a value, and how it reports
 * syntax errors through status, message and good(). A well-formed definition has status 0 and an
 * empty message; each syntax error tested gives status -1 and a fixed message. The readers
 * getValue and the list getters report through their int argument: 0 on success, 1 for an item
 * that is not the wanted kind and 2 for an empty list, each failure also writing its reason to
 * stderr. info() prints a line label, name, value and message on stdout.
 */
#include "input/parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brix {
namespace {

TEST(Parameter, WellFormedDefinition) {
  Parameter p("  a = 5  ", 7, 0, 0);
  EXPECT_EQ(p.name, "a");
  // Only the leading space after the sign survives: the two trailing spaces of "  a = 5  " are
  // gone from the value, while the definition keeps the text exactly.
  EXPECT_EQ(p.value, " 5");
  EXPECT_EQ(p.status, 0);
  EXPECT_TRUE(p.good());
  EXPECT_TRUE(p.message.empty());
  EXPECT_EQ(p.definition, "  a = 5  ");
  EXPECT_EQ(p.lineNumber, 7);
  EXPECT_TRUE(p.unparsed);
  int err = -1;
  EXPECT_EQ(p.getValue(err), 5.0);
  EXPECT_EQ(err, 0);

  // A doubled sign still reads as a single assignment, with the value "5" and no leading space.
  Parameter q("a==5");
  EXPECT_TRUE(q.good());
  EXPECT_EQ(q.name, "a");
  EXPECT_EQ(q.value, "5");
  // A dot inside the name passes the character check that rejects "my-var".
  EXPECT_TRUE(Parameter("pos.x = 1").good());
}

TEST(Parameter, SyntaxMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text fails one syntax rule; the message is compared whole, so a change of wording breaks
  // this table.
  const Case cases[] = {
      {"= 5", "missing parameter name"},
      {"=", "missing parameter name"},
      {"a =", "missing definition"},
      {"a =   ", "missing definition"},
      {"", "missing definition"},
      {"a 5", "missing assignment sign"},
      {"a = b = c", "multiple assignment signs"},
      {"my var = 1", "spaces are not allowed in parameter name"},
      {"my-var = 1", "in parameter name, only alphanumeric characters and underscores are allowed"},
      {"v = []", "empty list items not allowed"},
      {"v = [1,,3]", "empty list items not allowed"},
      {"v = [[1],[2]]", "nested list not implemented"},
      {"v = [1,2", "unbalanced square brackets"},
      {"v = ]1,2[", "generic list error"},
      {"v = 'abc", "unbalanced single quotes"},
      {"v = ['a,b']", "unbalanced single quotes inside list"},
      {"v = \"a", "unbalanced double quotes"},
      {"v = 'a' \"b\"", "stray double quote \" outside single quotes"},
  };
  for (const auto& c : cases) {
    Parameter p(c.text);
    EXPECT_EQ(p.message, c.message) << c.text;
    EXPECT_EQ(p.status, -1) << c.text;
    EXPECT_FALSE(p.good()) << c.text;
  }
  // When the definition is refused, no name is set either.
  EXPECT_TRUE(Parameter("a = b = c").name.empty());
  EXPECT_TRUE(Parameter("v = [1,2,3]").good());
  EXPECT_TRUE(Parameter("v = ['a', \"b\"]").good());
}

TEST(Parameter, ListReaders) {
  int err = 0;
  EXPECT_EQ(Parameter("v = [1, 2.5, 3e2]").getList(err), (std::vector<double>{1, 2.5, 300}));
  EXPECT_EQ(err, 0);
  // A value without brackets reads as a list of one.
  EXPECT_EQ(Parameter("v = 5").getList(err), (std::vector<double>{5}));

  // stderr is captured so each error message can be checked; err is reset before each call, so a
  // stale code cannot satisfy the check.
  testing::internal::CaptureStderr();
  err = 0;
  EXPECT_TRUE(Parameter("v = []").getList(err).empty());
  EXPECT_EQ(err, 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("expected list of values [a,b,c]"), std::string::npos);

  testing::internal::CaptureStderr();
  err = 0;
  EXPECT_TRUE(Parameter("v = [1, x]").getList(err).empty());
  EXPECT_EQ(err, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("expected numerical value, instead found : x"),
            std::string::npos);

  testing::internal::CaptureStderr();
  err = 0;
  // Two numbers without brackets are one value, "1 2", which is not a number, so err is 1.
  EXPECT_TRUE(Parameter("v = 1 2").getList(err).empty());
  EXPECT_EQ(err, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("instead found : 1 2"), std::string::npos);

  testing::internal::CaptureStderr();
  err = 0;
  EXPECT_TRUE(Parameter("v = [1,2.5]").getListOfInts(err).empty());
  EXPECT_EQ(err, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("expected integer value, instead found : 2.5"),
            std::string::npos);

  // On success getListOfInts still writes to stdout, and the test pins that output to exactly one
  // newline.
  testing::internal::CaptureStdout();
  err = 0;
  EXPECT_EQ(Parameter("v = [1,2]").getListOfInts(err), (std::vector<int>{1, 2}));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");

  err = 0;
  // List tokens keep their surrounding spaces (" b "), unlike getListOfStrings below, which gives
  // "a b" without the value's leading space.
  EXPECT_EQ(Parameter("v = [a, b ,c]").getTokensFromList(err), (std::vector<std::string>{"a", " b ", "c"}));
  EXPECT_EQ(Parameter("v = a b").getListOfStrings(err), (std::vector<std::string>{"a b"}));
  EXPECT_EQ(Parameter("v = [0.5,2]").getListOfFloats(err), (std::vector<float>{0.5f, 2.f}));
}

TEST(Parameter, SingleValueFailure) {
  testing::internal::CaptureStderr();
  int err = 0;
  // A number followed by a unit is refused as a whole rather than read as 5; the result is 0.0 and
  // err is 1.
  EXPECT_EQ(Parameter("a = 5 cm").getValue(err), 0.0);
  EXPECT_EQ(err, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Parameter parsing error: expected numerical value, instead found : 5 cm"),
            std::string::npos);
}

TEST(Parameter, Info) {
  testing::internal::CaptureStdout();
  // With no assignment sign the name and value are empty, so the line shows "[3]", two empty
  // fields around "=", and the message in braces.
  Parameter("a 5", 3).info();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3]  =  {missing assignment sign}\n");
}

}  // namespace
}  // namespace brix
