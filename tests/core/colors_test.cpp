/*
 * Tests the global colour-string pointers. They start empty, stay empty after disabling, hold
 * escape sequences after enabling, and follow the environment variable named by
 * kAnsiColorsVariable through applyColorEnvironment. The fixture unsets that variable and switches
 * colouring off after every test, so no test leaves colours on for the next.
 */
#include "core/colors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>

namespace {

// The order matches the expected array in EnableAfterDisableRestoresEveryColour, which compares
// entry i with entry i; both hold ten colours.
const char* const* allColors[] = {
    &brix::normalcolor, &brix::blackcolor,   &brix::redcolor,  &brix::greencolor, &brix::yellowcolor,
    &brix::bluecolor,   &brix::magentacolor, &brix::cyancolor, &brix::whitecolor, &brix::orangecolor};

class ColorsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv(brix::kAnsiColorsVariable);
    brix::disableOutputColoring();
  }
};

TEST_F(ColorsTest, OffAtProgramStart) {
  // No test before this one switches colours on; the pointers start at the empty string.
  for (const char* const* c : allColors) EXPECT_STREQ(*c, "");
}

TEST_F(ColorsTest, DisabledMessageHasNoEscape) {
  brix::disableOutputColoring();
  std::ostringstream out;
  out << brix::redcolor << "text" << brix::normalcolor;
  EXPECT_EQ(out.str(), "text");
}

TEST_F(ColorsTest, EnabledSequencesAndLengths) {
  brix::enableOutputColoring();
  // Orange is the only 11-byte sequence and normal is 4 bytes; every other colour is checked at 7
  // bytes below.
  EXPECT_STREQ(brix::orangecolor, "\033[38;5;166m");
  EXPECT_EQ(std::string(brix::orangecolor).size(), 11u);
  EXPECT_EQ(std::string(brix::normalcolor), "\033[0m");
  EXPECT_STREQ(brix::redcolor, "\033[0;31m");
  for (const char* const* c : allColors) {
    if (c == &brix::orangecolor || c == &brix::normalcolor) continue;
    EXPECT_EQ(std::string(*c).size(), 7u);
  }
}

TEST_F(ColorsTest, EnableAfterDisableRestoresEveryColour) {
  const char* const expected[] = {
      brix::K_normalcolor, brix::K_blackcolor,   brix::K_redcolor,  brix::K_greencolor, brix::K_yellowcolor,
      brix::K_bluecolor,   brix::K_magentacolor, brix::K_cyancolor, brix::K_whitecolor, brix::K_orangecolor};
  brix::enableOutputColoring();
  brix::disableOutputColoring();
  brix::enableOutputColoring();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(*allColors[i], expected[i]) << "colour " << i;
}

TEST_F(ColorsTest, EnvironmentValues) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only "t" or "true" in any letter case turns colours on, with surrounding blanks allowed. A
  // prefix, an inner blank, "1", "yes" and the empty value all leave them off.
  const Case cases[] = {{"t", true},        {"true", true},   {"TRUE", true}, {"True", true},
                        {"  true\t", true}, {"T", true},      {"", false},    {"1", false},
                        {"yes", false},     {"false", false}, {"tru", false}, {"t rue", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(brix::ansiColorsRequested(c.value), c.on) << "'" << c.value << "'";
    setenv(brix::kAnsiColorsVariable, c.value, 1);
    brix::enableOutputColoring();  // the setting decides, whatever was on before
    brix::applyColorEnvironment();
    EXPECT_EQ(std::string(brix::redcolor).empty(), !c.on) << "'" << c.value << "'";
  }
}

// An unset variable switches colours off even right after enableOutputColoring.
TEST_F(ColorsTest, UnsetEnvironmentMeansOff) {
  unsetenv(brix::kAnsiColorsVariable);
  brix::enableOutputColoring();
  brix::applyColorEnvironment();
  for (const char* const* c : allColors) EXPECT_STREQ(*c, "");
}

}  // namespace
