// The command line of brix: getters that find an option in the argument list, check and convert its
// arguments, remove what they consumed and register the option name as a known symbol, so that whatever is
// left once the start-up has read everything can be reported as unparsed, with suggestions.
//
// An option matches a whole argument exactly (case-sensitive): no prefixes, no "name=value", no bundled
// flags. The argument list holds the arguments after the program name. Every getter registers its name in
// the top known-symbol scope whether or not the option is present; an absent option leaves its target
// unchanged (the caller sets the default first). Errors of the getters (missing argument, malformed
// number) are reported in red on standard error and end the process at once with status 1.
#pragma once

#include <string>
#include <vector>

namespace brix {

using ArgList = std::vector<std::string>;  //!< command-line arguments after the program name, in order

//! Every occurrence of the option, each as the name followed by its n arguments (n = 0 for a flag), in
//! the order found; the occurrences are removed from args. An occurrence directly following a consumed
//! one is not examined (it stays, and is later reported as unparsed); one further on is consumed too.
std::vector<std::string> getOpt(ArgList& args, const std::string& name, int n);

//! True when the option is present; consumes nothing.
bool checkOption(ArgList args, const std::string& name);

//! True when the flag is present; its occurrences are consumed.
bool getBoolOption(ArgList& args, const std::string& name);

//! The argument of the first occurrence, converted: the whole text must be a base-10 integer (stored
//! truncated to int) or a number (stored as float); a string is stored unchanged.
void getIntOption(ArgList& args, const std::string& name, int* value);
void getFloatOption(ArgList& args, const std::string& name, float* value);
//! As getFloatOption, stored as double: a count read this way keeps every digit up to 2^53.
void getDoubleOption(ArgList& args, const std::string& name, double* value);
void getStringOption(ArgList& args, const std::string& name, std::string& value);

//! The raw-vector form: the value after the last occurrence in argv; consumes nothing; value unchanged
//! when the option is absent or last.
void getStringOption(int argc, char** argv, std::string& value, const std::string& name);

//! The option followed by one or more integers: the integers up to the first argument that is not one.
//! Only the first occurrence is read.
void getIntListOption(ArgList& args, const std::string& name, std::vector<int>& values);

//! The last of a group of mutually exclusive flags present in args ("" when none); the flags found are
//! consumed. After a match only the later names of the group are compared with the argument that moved
//! into its place, so "-V3 -V1" leaves "-V1" in the list and returns "-V3".
std::string getLastOptionInList(ArgList& args, std::vector<std::string> names);

//! One line of the option help: option, argument name ("" for a flag) and description; an option of ""
//! stands for an empty line.
struct OptionHelpLine {
  const char* option;       //!< option text, may name alternatives ("-colorOutput | -C")
  std::string argument;     //!< argument name, "" for none
  std::string description;  //!< what the option does
};

//! The option lines of the help text, in order.
std::vector<OptionHelpLine> optionHelpLines();

//! Prints the section title "Command line options:" and the option lines (help mode only).
void printOptionHelp();

}  // namespace brix
