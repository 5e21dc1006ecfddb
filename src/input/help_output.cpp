/*
 * Prints the usage help lines in help mode and returns at once otherwise. Each printer flushes
 * std::cout before its printf calls and flushes stdout after them, so lines written through the
 * two streams keep their order.
 */
#include "input/help_output.h"

#include <cstdio>
#include <iostream>

#include "core/colors.h"
#include "core/debug_settings.h"

namespace brix {

namespace {
// A null title, name, unit or text prints as an empty string instead of reaching printf's %s.
const char* orEmpty(const char* s) {
  return s != nullptr ? s : "";
}
}  // namespace

void help_section(char const* title) {
  if (!lHelpUsage) return;
  std::cout.flush();
  std::printf("\n%s%s%s:\n", greencolor, orEmpty(title), normalcolor);
  std::fflush(stdout);
}

void help_param(char const* name, char const* defaultText, char const* unit, char const* description) {
  if (!lHelpUsage) return;
  std::cout.flush();
  std::printf("\t%s%s%s [%s]", redcolor, orEmpty(name), normalcolor, orEmpty(defaultText));
  // A null or empty unit prints nothing, not an empty blue field.
  if (orEmpty(unit)[0] != '\0') std::printf(" %s%s%s", bluecolor, unit, normalcolor);
  std::printf("  %s\n", orEmpty(description));
  std::fflush(stdout);
}

void help_option(char const* option, char const* argument, char const* description) {
  if (!lHelpUsage) return;
  std::cout.flush();
  std::printf("\t%s%s%s", redcolor, orEmpty(option), normalcolor);
  if (orEmpty(argument)[0] != '\0') std::printf(" %s%s%s", bluecolor, argument, normalcolor);
  std::printf("  %s\n", orEmpty(description));
  std::fflush(stdout);
}

void help_comment(char const* text) {
  if (!lHelpUsage) return;
  std::cout << orEmpty(text) << std::endl;
}

}  // namespace brix
