// The four printers of the usage help ("-h", "--help"): section titles, keyword lines, option lines and
// free comment lines. They print only in help mode (brix::lHelpUsage) and do nothing otherwise, so callers
// call them unconditionally. All write to standard output; colours are the console colour strings, so
// the layout is the same with colours off.
#pragma once

namespace brix {

// "\n" green title normal ":\n".
void help_section(char const* title);
// "\t" red name normal " [default]", then " " blue unit normal when the unit is not empty, then
// "  description\n".
void help_param(char const* name, char const* defaultText, char const* unit, char const* description);
// "\t" red option normal, then " " blue argument normal when the argument is not empty, then
// "  description\n".
void help_option(char const* option, char const* argument, char const* description);
// The text unchanged and a newline (flushed).
void help_comment(char const* text);

}  // namespace brix
