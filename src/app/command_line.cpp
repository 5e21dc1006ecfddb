/*
 * Implements the option getters: getOpt finds, removes and registers each occurrence of an option
 * with its n arguments, and the typed getters build on it through firstValue, converting the first
 * argument and ending the process through optionError when it does not parse. getIntListOption and
 * getLastOptionInList walk the list themselves but follow the same rule: register the name, erase
 * what was read. The argv form of getStringOption reads without consuming or registering.
 * optionHelpLines holds the help table that printOptionHelp prints.
 */
#include "app/command_line.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "input/help_output.h"
#include "input/known_symbols.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Reports a command-line error in red on standard error and ends the process with status 1, at once.
[[noreturn]] void optionError(const std::string& text) {
  std::cerr << redcolor << text << "\n" << normalcolor;
  std::cerr.flush();
  std::exit(kExitError);
}

// The argument of the first occurrence of a one-argument option; false when the option is absent.
bool firstValue(ArgList& args, const std::string& name, std::string& value) {
  // With n = 1 each occurrence adds two entries (name, argument), so fewer than two means the
  // option is absent.
  const auto found = getOpt(args, name, 1);
  if (found.size() < 2) return false;
  // Only the first occurrence's argument is used, but getOpt has removed the later occurrences
  // too, so they are dropped without notice.
  value = found[1];
  return true;
}

}  // namespace

std::vector<std::string> getOpt(ArgList& args, const std::string& name, int n) {
  addKnownSymbol(name);
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < args.size()) {
    if (args[i] == name) {
      // The n arguments occupy positions i+1 to i+n, so i+n must still be inside the list: ["-o"]
      // with n = 1 gives 1 >= 1 and fails. Whatever follows is taken as the argument, so "-o -f"
      // makes "-f" the value of -o; a flag (n = 0) never fails.
      if (i + n >= args.size()) {
        optionError("Not enough arguments for option " + name + " : " +
                    (n == 1 ? std::string("1 is required") : std::to_string(n) + " are required"));
      }
      // The name and its n arguments are copied out first, then the same range [i, i+n] is erased.
      result.insert(result.end(), args.begin() + i, args.begin() + i + n + 1);
      args.erase(args.begin() + i, args.begin() + i + n + 1);
    }
    // The argument that moved into position i is not examined: a repeated option directly after a
    // consumed one stays in the list and is reported as unparsed.
    ++i;
  }
  return result;
}

// The list is taken by value, so only the copy is consumed; the name is still registered.
bool checkOption(ArgList args, const std::string& name) {
  return !getOpt(args, name, 0).empty();
}

bool getBoolOption(ArgList& args, const std::string& name) {
  return !getOpt(args, name, 0).empty();
}

void getIntOption(ArgList& args, const std::string& name, int* value) {
  std::string text;
  if (!firstValue(args, name, text)) return;
  long v = 0;
  if (!isInteger(text, &v)) optionError("Option parsing error: argument of " + name + " is not an integer");
  // A count beyond an int would wrap into another one (3000000000 threads into a negative count).
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    optionError("Option parsing error: argument of " + name + " (" + text + ") lies beyond the range of an integer");
  *value = static_cast<int>(v);
}

void getFloatOption(ArgList& args, const std::string& name, float* value) {
  std::string text;
  if (!firstValue(args, name, text)) return;
  double v = 0;
  if (!isNumeric(text, &v)) optionError("Option parsing error: argument of " + name + " is not a number");
  *value = static_cast<float>(v);
}

void getDoubleOption(ArgList& args, const std::string& name, double* value) {
  std::string text;
  if (!firstValue(args, name, text)) return;
  double v = 0;
  if (!isNumeric(text, &v)) optionError("Option parsing error: argument of " + name + " is not a number");
  *value = v;
}

// No check on the text: anything, even a word starting with '-', is stored, and value keeps its
// prior content when the option is absent.
void getStringOption(ArgList& args, const std::string& name, std::string& value) {
  firstValue(args, name, value);
}

// Starts at 1 to skip the program name and stops before the last argument, which has no value
// after it; each later match overwrites, so "prog -f a -f b" yields "b". The name is not
// registered as a known symbol.
void getStringOption(int argc, char** argv, std::string& value, const std::string& name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (name == argv[i]) value = argv[i + 1];
}

void getIntListOption(ArgList& args, const std::string& name, std::vector<int>& values) {
  addKnownSymbol(name);
  // Unlike the other getters, the target is emptied even when the option is absent.
  values.clear();
  const std::string missing = "Not enough arguments for option " + name + " : at least one is required";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) optionError(missing);
    // With the name erased, position i holds the first candidate value.
    args.erase(args.begin() + i);
    // Integers are consumed one by one; the first argument that does not parse stops the loop and
    // stays at i, so "-x 0 1 -serial" gives {0, 1} and leaves "-serial" in place.
    while (i < args.size()) {
      long v = 0;
      if (!isInteger(args[i], &v)) break;
      // An item beyond an int would wrap into another one (4294967297 into 1).
      if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        optionError("Option parsing error: argument of " + name + " (" + args[i] +
                    ") lies beyond the range of an integer");
      values.push_back(static_cast<int>(v));
      args.erase(args.begin() + i);
    }
    if (values.empty()) {
      // Another option in the value's place: the value is missing; anything else is a value that is wrong.
      const bool nextIsOption = i >= args.size() || (args[i].size() > 1 && args[i][0] == '-' &&
                                                     std::isalpha(static_cast<unsigned char>(args[i][1])));
      if (nextIsOption) optionError(missing);
      optionError("Option parsing error: argument of " + name + " (" + args[i] +
                  ") is not a whole number: the option takes one or more whole numbers");
    }
    // Only the first occurrence is read; later ones stay in the list.
    return;
  }
}

std::string getLastOptionInList(ArgList& args, std::vector<std::string> names) {
  for (const auto& n : names) addKnownSymbol(n);
  std::string result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The bound on i is checked again because an erase can shorten the list inside this loop.
    for (std::size_t k = 0; k < names.size() && i < args.size(); ++k) {
      if (args[i] == names[k]) {
        // Each match overwrites the result, so of the flags consumed the one furthest along the
        // list is returned.
        result = names[k];
        args.erase(args.begin() + i);
      }
    }
  }
  return result;
}

std::vector<OptionHelpLine> optionHelpLines() {
  // An empty option text marks a spacer; printOptionHelp tests its first character.
  const OptionHelpLine blank{"", "", ""};
  return {
      {"-h", "", "print minimal help"},
      {"-v", "", "print version info (version number; changeset; build date)"},
      {"-vn", "", "print version number only"},
      blank,
      {"-particles", "", "print available particles"},
      {"-materials", "", "print built-in materials"},
      blank,
      {"-i", "INPUTDIR", "set directory where input files are looked for [INPUTDIR='.']"},
      {"-o", "OUTPUTDIR",
       "set directory where output files are written to [" + joinPath("INPUTDIR", "out") + "]"},
      {"-f", "path", "set main input file [" + joinPath("INPUTDIR", "brix.inp") + "]"},
      blank,
      {"-nprim", "N", "set number of primary particles per pencil beam"},
      {"-rseed", "N", "set the rand seed for this run"},
      {"-n", "", "dry run : initialize and exit; do not track any particles"},
      blank,
      {"-nrep", "N", "number of repetitions to run"},
      {"-repbeg", "N", "index of first repetition"},
      blank,
      {"-serial", "", "single thread execution"},
      {"-numThreads", "N", "number of POSIX threads"},
      {"-nogpu", "", "do not use GPU, if present"},
      {"-gpuonly", "", "require GPU execution"},
      blank,
      {"-plugindir", "INPUTDIR", "set the root directory where plugins are looked for"},
      {"-noplugin", "", "do not use plugin, if present"},
      {"-pluginonly", "", "require plugin execution"},
      {"-install-plugin", "", "create a plugin directory from built-in template"},
      {"-update-plugin", "", "align plugin interface with built-in Brix interface"},
      blank,
      {"-benchmark", "N", "run the standard benchmark for N primary particles"},
      {"-performance", "", "run the system performance scan both for CPU and GPU"},
      {"-gpuinfo", "", "get info on installed GPU(s)"},
      {"-gpusetup", "", "run the GPU resource locator"},
      {"-gputuning", "", "run the GPU tuner for multiple cards"},
      blank,
      {"-manage", "", "manage Brix installed versions: change, delete, move, etc."},
      {"-config", "", "GUI for setting up BRIX environment variables"},
      {"-listVers", "", "list available versions installed on the system"},
      {"-useVers", "vname", "temporarily switch to vname version"},
      {"-colorOutput | -C", "", "activate color output for ANSI compatible terminals"},
  };
}

void printOptionHelp() {
  help_section("Command line options:");
  for (const auto& line : optionHelpLines()) {
    // Spacers print an empty line only when lHelpUsage is set; otherwise they are skipped.
    if (line.option[0] == '\0') {
      if (lHelpUsage) std::cout << "\n";
      continue;
    }
    help_option(line.option, line.argument.c_str(), line.description.c_str());
  }
  std::cout.flush();
}

}  // namespace brix
