/*
 * Tests a global stack of scopes holding known symbol names, and the report of names missing from
 * them. Names join the top scope in the order given, once each. A dotted name is not registered,
 * and the first registration on an empty stack opens a scope. detectUnknownSymbols returns how
 * many names it could not match and prints each one. A match that differs only in case is named
 * outright; otherwise up to four nearby known names are listed.
 */
#include "input/known_symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brix {
namespace {

struct KnownSymbols : ::testing::Test {
  // The stack is global, so clearing it both before and after each test keeps the tests
  // independent of one another.
  void SetUp() override { knownSymbolsStack.clear(); }
  void TearDown() override { knownSymbolsStack.clear(); }
};

TEST_F(KnownSymbols, Registration) {
  addKnownSymbol("pos.x");
  EXPECT_TRUE(knownSymbolsStack.empty());
  addKnownSymbol("a");  // opens a scope on an empty stack
  // Registering a second a changes nothing, so the scope reads {a, b}, not {a, a, b}.
  addKnownSymbol("a");
  addKnownSymbol("b");
  EXPECT_EQ(getKnownSymbols(), (std::vector<std::string>{"a", "b"}));
  pushKnownSymbolsStack();
  // After a push only the new scope is visible: c alone. The popped scope's a and b come back
  // unchanged.
  addKnownSymbol("c");
  EXPECT_EQ(getKnownSymbols(), (std::vector<std::string>{"c"}));
  popKnownSymbolsStack();
  EXPECT_EQ(getKnownSymbols(), (std::vector<std::string>{"a", "b"}));
  popKnownSymbolsStack();
  popKnownSymbolsStack();  // empty: no effect
  EXPECT_TRUE(getKnownSymbols().empty());
  EXPECT_EQ(knownSymbolsStack.size(), 1u);
}

// Checks the returned count of unknown names and hands back the printed report for comparison.
std::string report(const std::vector<std::string>& names, const std::string& known,
                   const std::string& accepted, int expected) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(detectUnknownSymbols(names, known, accepted), expected);
  return testing::internal::GetCapturedStdout();
}

TEST_F(KnownSymbols, RecognisedNames) {
  // A component such as energy.y passes when its base energy is known, and x passes through the
  // accepted list.
  EXPECT_EQ(report({"energy.y", "energy", "x"}, "energy", "x", 0), "");
  // The component rule looks at the candidates only.
  const std::string out = report({"energy.y"}, "energy", "energy", 1);
  EXPECT_NE(out.find("energy.y"), std::string::npos);
}

TEST_F(KnownSymbols, Suggestions) {
  EXPECT_EQ(report({"Energy"}, "energy", "", 1),
            "unknown symbols= \n\tEnergy : maybe you meant energy [case mismatch]\n\n");
  // With no case match the near names are listed on their own indented line; eMax is too far from
  // enrgy to appear.
  EXPECT_EQ(report({"enrgy"}, "energy eMax", "", 1),
            "unknown symbols= \n\tenrgy : possible matches in this context are  \n\t\tenergy   \n");
  EXPECT_EQ(report({"enrgy"}, "zzzzzz energy", "", 1),
            "unknown symbols= \n\tenrgy : possible matches in this context are  \n\t\tzzzzzz energy   \n");
  // With more than four candidates the nearest four are kept.
  const std::string out = report({"nprm"}, "alpha beta gamma delta nprim nprimMax", "", 1);
  EXPECT_NE(out.find("nprim "), std::string::npos);
  EXPECT_EQ(out.find("alpha"), std::string::npos);
  // A repeated unknown name is reported and counted each time: two a give 2. With nothing known,
  // the list of matches is empty.
  EXPECT_EQ(report({"a", "a"}, "", "", 2),
            "unknown symbols= \n\ta : possible matches in this context are  \n\t\t\n"
            "\ta : possible matches in this context are  \n\t\t\n");
  // A blank name prints only the header yet still counts as one unknown.
  EXPECT_EQ(report({" "}, "x", "", 1), "unknown symbols= \n");
}

}  // namespace
}  // namespace brix
