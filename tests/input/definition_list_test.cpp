// Getters on definition lists and the conflict checks they use.
#include "input/definition_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/known_symbols.h"
#include "input/parameter_conflicts.h"

namespace brix {
namespace {

using Defs = std::vector<std::string>;

// Clearing the registry before and after each test keeps getKnownSymbols' contents to the names
// that test requested.
struct DefinitionList : ::testing::Test {
  void SetUp() override { knownSymbolsStack.clear(); }
  void TearDown() override { knownSymbolsStack.clear(); }
};

// A successful read erases the definition it read. An absent name stores the default and returns
// 0. A repeated name returns 2, keeps the output and leaves both definitions. An unreadable value
// returns 1 and keeps the output, yet erases the definition.
TEST_F(DefinitionList, ReadErasesAndRepeatsAreReported) {
  Defs d = {"a = 1", "b = 2"};
  int a = 0;
  EXPECT_EQ(getParam_Unique(d, "a", a, 5), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(d, (Defs{"b = 2"}));
  EXPECT_EQ(getParam_Unique(d, "zz", a, 5), 0);
  EXPECT_EQ(a, 5);

  Defs twice = {"a = 1", "a = 2"};
  testing::internal::CaptureStderr();
  a = -1;
  EXPECT_EQ(getParam_Unique(twice, "a", a, 5), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: multiple definitions for parameter: a\n");
  EXPECT_EQ(a, -1);
  EXPECT_EQ(twice.size(), 2u);

  Defs bad = {"a = x"};
  EXPECT_EQ(getParam_Unique(bad, "a", a, 5), 1);
  EXPECT_EQ(a, -1);
  EXPECT_TRUE(bad.empty());  // consumed even though unreadable

  // Neither "a = b = c" nor "my a = 1" names "a", so the default 5 is stored. The registry lists
  // names in the order they were first requested, without repeats.
  Defs odd = {"a = b = c", "my a = 1"};
  EXPECT_EQ(getParam_Unique(odd, "a", a, 5), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(odd.size(), 2u);
  EXPECT_EQ(getKnownSymbols(), (Defs{"a", "zz"}));
  EXPECT_EQ(Parameter::lastSearchedParname, "a");
}

// A definition names a parameter when it has exactly two runs of text between '=' signs and the first is
// the name alone (blanks and tabs around it); the text ends at a NUL.
TEST_F(DefinitionList, WhichDefinitionNamesAParameter) {
  struct Case {
    std::string def;
    int code;  // of findParamDefinition_Unique: 0 found, 1 not found
    std::string value;
  };
  // Here "=a=1=" splits into the runs "a" and "1", and "a == 1" gives "a" and " 1". "a =" has only
  // one run. Everything after a NUL is ignored, so "a\0 = 1" has no '=' at all. A found definition
  // is erased, which leaves the list empty.
  const Case cases[] = {
      {"a = 1", 0, " 1"},
      {" \ta\t=2 ", 0, "2 "},
      {"a == 1", 0, " 1"},
      {"=a=1=", 0, "1"},
      {"a = b = c", 1, ""},
      {"a b = 1", 1, ""},
      {"a =", 1, ""},
      {"ab = 1", 1, ""},
      {std::string("a = 1\0= 2", 9), 0, " 1"},
      {std::string("a\0 = 1", 7), 1, ""},
  };
  for (const Case& c : cases) {
    Defs d = {c.def};
    std::string value = "unset";
    EXPECT_EQ(findParamDefinition_Unique(d, "a", value), c.code) << c.def;
    EXPECT_EQ(value, c.value) << c.def;
    EXPECT_EQ(d.size(), c.code == 0 ? 0u : 1u) << c.def;
  }
}

TEST_F(DefinitionList, ScalarTypes) {
  struct IntCase {
    const char* value;
    int code;
  };
  // These int reads are stricter than ParsedBlock's getter: "3.0" is refused rather than
  // truncated, and a value beyond the int range is refused. Surrounding blanks are accepted.
  for (const IntCase& c : {IntCase{"3.0", 1}, IntCase{" 12 ", 0}, IntCase{"99999999999", 1}}) {
    Defs d = {std::string("n =") + c.value};
    int n = 0;
    EXPECT_EQ(getParam_Unique(d, "n", n, 0), c.code) << c.value;
  }
  Defs d = {"x = 1e2", "f = bad", "g = 2.5"};
  double x = 0;
  EXPECT_EQ(getParam_Unique(d, "x", x, 0.0), 0);
  EXPECT_EQ(x, 100);
  float f = 7;
  EXPECT_EQ(getParam_Unique(d, "f", f, 3.f), 1);
  EXPECT_EQ(f, 3.f);  // the float form writes the default on failure
  EXPECT_EQ(getParam_Unique(d, "g", f, 3.f), 0);
  EXPECT_EQ(f, 2.5f);

  struct BoolCase {
    const char* value;
    int code;
    bool out;
  };
  // "no" and "0" return 10, a code of their own, and the output stays true.
  for (const BoolCase& c : {BoolCase{"T", 0, true}, BoolCase{"TRUE", 0, true}, BoolCase{"True", 0, true},
                            BoolCase{"F", 0, false}, BoolCase{"False", 0, false}, BoolCase{"no", 10, true},
                            BoolCase{"0", 10, true}}) {
    Defs b = {std::string("on = ") + c.value};
    bool on = true;
    EXPECT_EQ(getParam_Unique(b, "on", on, false), c.code) << c.value;
    EXPECT_EQ(on, c.out) << c.value;
  }

  struct StringCase {
    const char* value;
    int code;
    const char* out;
  };
  // An unclosed quote returns 1 but still writes the raw text "'abc", whereas ParsedBlock's getter
  // keeps the old value.
  for (const StringCase& c : {StringCase{"'abc'", 0, "abc"}, StringCase{"\"abc\"", 0, "abc"},
                              StringCase{"'\"abc\"'", 0, "abc"}, StringCase{"'abc", 1, "'abc"},
                              StringCase{"'", 0, ""}}) {
    Defs s = {std::string("s = ") + c.value};
    std::string out;
    EXPECT_EQ(getParam_Unique(s, "s", out, "def"), c.code) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }
}

TEST_F(DefinitionList, VectorsAndLists) {
  Defs d = {"p = [1,2,3]"};
  vec3dRT p(0, 0, 0);
  EXPECT_EQ(getParam_Unique(d, "p", p, vec3dRT(0, 0, 9)), 0);
  EXPECT_EQ(p.y, 2.f);

  // Components may be given one at a time. p.z is absent, so it takes the default's 9, and both
  // definitions are erased. The last name looked up is "p.z".
  Defs comps = {"p.x = 1", "p.y = 2"};
  EXPECT_EQ(getParam_Unique(comps, "p", p, vec3dRT(0, 0, 9)), 0);
  EXPECT_EQ(p.x, 1.f);
  EXPECT_EQ(p.y, 2.f);
  EXPECT_EQ(p.z, 9.f);
  EXPECT_TRUE(comps.empty());
  EXPECT_EQ(Parameter::lastSearchedParname, "p.z");

  Defs both = {"p = [1,2,3]", "p.z = 3"};
  testing::internal::CaptureStderr();
  p = vec3dRT(5, 5, 5);
  // The whole vector together with a component gives 5. The output and the list are both left
  // untouched.
  EXPECT_EQ(getParam_Unique(both, "p", p, vec3dRT(0, 0, 9)), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Conflicting parameters: p <=> p.z\n\tparameter p is incompatible with any of p.x,p.y,p.z\n");
  EXPECT_EQ(p.x, 5.f);
  EXPECT_EQ(both.size(), 2u);

  Defs two = {"p = [1,2]"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(getParam_Unique(two, "p", p, vec3dRT(0, 0, 9)), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.x, 0.f);

  Defs tri = {"n = [1.9, -1.9, 3]"};
  i3d n{0, 0, 0};
  // Each integer component truncates toward zero: 1.9 becomes 1 and -1.9 becomes -1.
  EXPECT_EQ(getParam_Unique(tri, "n", n, i3d{0, 0, 0}), 0);
  EXPECT_EQ(n.x, 1);
  EXPECT_EQ(n.y, -1);
  EXPECT_EQ(n.z, 3);
  // Found by fuzzing: a count beyond the int range was converted undefinedly; now a bad value, the
  // default kept.
  for (const char* bad : {"n = [10, 20, 3111111111110]", "n.x = -3e9"}) {
    SCOPED_TRACE(bad);
    Defs big = {bad};
    i3d m{0, 0, 0};
    EXPECT_EQ(getParam_Unique(big, "n", m, i3d{4, 5, 6}), 1);
    EXPECT_EQ(m.x, 4);
    EXPECT_EQ(m.z, 6);
  }

  // An empty list gives 2. String items split at commas keep their blanks. A scalar value becomes
  // a one-element list. An absent name with no default empties the vector.
  Defs lists = {"i = [1,2]", "e = []", "s = [a, b ,c]", "w = one"};
  std::vector<int> iv;
  testing::internal::CaptureStdout();
  EXPECT_EQ(getParam_Unique(lists, "i", iv, {}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(iv, (std::vector<int>{1, 2}));
  std::vector<double> dv;
  testing::internal::CaptureStderr();
  EXPECT_EQ(getParam_Unique(lists, "e", dv, {1.0}), 2);
  testing::internal::GetCapturedStderr();
  std::vector<std::string> sv;
  EXPECT_EQ(getParam_Unique(lists, "s", sv, {}), 0);
  EXPECT_EQ(sv, (std::vector<std::string>{"a", " b ", "c"}));
  EXPECT_EQ(getParam_Unique(lists, "w", sv, {}), 0);
  EXPECT_EQ(sv, (std::vector<std::string>{"one"}));
  std::vector<float> fv = {1.f};
  EXPECT_EQ(getParam_Unique(lists, "absent", fv), 0);
  EXPECT_TRUE(fv.empty());
}

// The first required read of "a" erases it, so the later float read of "a" finds nothing, returns
// -1 and keeps 4. A missing required name returns -1.
TEST_F(DefinitionList, RequiredFormsAndListOperations) {
  Defs d = {"a = 2", "ID = 'box'"};
  double a = 0;
  EXPECT_EQ(getParam_Unique_Required(d, "zz", a), -1);
  EXPECT_EQ(getParam_Unique_Required(d, "a", a), 0);
  EXPECT_EQ(a, 2);
  std::string id;
  EXPECT_EQ(getParam_Unique_Required(d, "ID", id), 0);
  EXPECT_EQ(id, "box");
  float f = 4;
  EXPECT_EQ(getParam_Unique_Required(d, "a", f), -1);
  EXPECT_EQ(f, 4.f);

  // findParamLines takes "a b" as a name. isParamPresent accepts "c == 2" but not "d", which has
  // no '='. getParamsFromLine, unlike getParameters, trims each piece and drops the empty ones.
  const Defs e = {" a b = 1", "c == 2", "d"};
  EXPECT_EQ(findParamLines(e, "a b").size(), 1u);
  EXPECT_TRUE(isParamPresent(e, "c"));
  EXPECT_FALSE(isParamPresent(e, "d"));
  EXPECT_EQ(findString("x", {"a", "x"}), 1);
  EXPECT_EQ(findString("q", {"a", "x"}), -1);
  EXPECT_EQ(getParamsFromLine(" a = 1 ;; b=2 ; "), (Defs{"a = 1", "b=2"}));
  EXPECT_EQ(getParamNames({Parameter("u = 1"), Parameter("v = 2")}), (Defs{"u", "v"}));
}

TEST(ParameterConflicts, Checks) {
  auto err = [](auto f) {
    testing::internal::CaptureStderr();
    const auto r = f();
    return std::make_pair(static_cast<int>(r), testing::internal::GetCapturedStderr());
  };
  // The wording follows the group sizes. One name reads "parameter a", several read "parameters
  // a,c", and a second group of more than one adds "any of". An empty first group finds no
  // conflict.
  auto r = err([] { return detectConflictingSymbols({"p.x"}, "p", "p.x p.y p.z"); });
  EXPECT_EQ(r, std::make_pair(0, std::string()));
  r = err([] { return detectConflictingSymbols({"a", "b"}, "a c", "b"); });
  EXPECT_EQ(r.second, "Conflicting parameters: a <=> b\n\tparameters a,c are incompatible with b\n");
  r = err([] { return detectConflictingSymbols({"a", "b"}, "a", "b"); });
  EXPECT_EQ(r.second, "Conflicting parameters: a <=> b\n\tparameter a is incompatible with b\n");
  r = err([] { return detectConflictingSymbols({"a", "d"}, "a c", "b d"); });
  EXPECT_EQ(r.second, "Conflicting parameters: a <=> d\n\tparameters a,c are incompatible with any of b,d\n");
  EXPECT_EQ(err([] { return detectConflictingSymbols({"a"}, "", "a"); }).first, 0);

  // A repeated name counts as two exclusive uses. detectMultipleAliases counts distinct names, so
  // {"a","a"} passes.
  r = err([] { return detectXORSymbols({"a", "a"}, "a b"); });
  EXPECT_EQ(r, std::make_pair(1, std::string("Mutually exclusive parameters:  a a\n")));
  EXPECT_EQ(err([] { return detectXORParams({"a = 1", "c = 2"}, "a b"); }).first, 0);

  r = err([] { return detectMultipleAliases({"a", "b"}, "a b c"); });
  EXPECT_EQ(r, std::make_pair(1, std::string("Muliple aliases are present.\nOnly one of the follwing is allowed: a b c\n")));
  EXPECT_EQ(err([] { return detectMultipleAliases({"a", "a"}, "a b c"); }).first, 0);

  // A doubled sign passes, while "a = b = c" fails. The reported definition is trimmed to "c".
  EXPECT_EQ(err([] { return checkAssignmentSigns({"a = 1", "b == 2"}); }).first, 0);
  r = err([] { return checkAssignmentSigns({"a = 1", " c ", "d = 2"}); });
  EXPECT_EQ(r, std::make_pair(1, std::string("Syntax error: check assignment sign:\nc\n")));
  EXPECT_EQ(err([] { return checkAssignmentSigns({"a = b = c"}); }).first, 1);
}

}  // namespace
}  // namespace brix
