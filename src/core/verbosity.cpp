/*
 * Keeps one verbosity level per program section and fills it from "verbose:" directive text.
 * applyVerboseDirective splits the text and checks every integer before it assigns any section.
 * parseVerboseDirective adds the error report and the halt when the code is not 0. The file also
 * silences standard output on processes other than the master, and prints separator lines.
 */
#include "core/verbosity.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/colors.h"
#include "core/communicator.h"
#include "core/fatal_error.h"
#include "input/string_tools.h"

namespace brix {

int Verbose[kNumVerboseSections] = {};

const char* const kVerboseSectionNames[kNumVerboseSections] = {
    "physics",  "geometry", "source", "environment", "materials",        "radiobiology",
    "delivery", "input",    "output", "activation",  "ionizationDetail", "plugin"};

namespace {

// The whole token reads as a base-10 integer.
bool readInteger(const std::string& token, long& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  value = std::strtol(token.c_str(), &end, 10);
  // Requiring the end pointer at the terminator rejects tokens such as "3x". "+3" and "-1" still
  // parse, and a value too large for long is clamped by strtol and then fails the caller's 0-to-5
  // check.
  return end != nullptr && *end == '\0';
}

// Index of a section name; -2 for "all"; -1 when unknown.
int sectionIndex(const std::string& token) {
  // "all" is tested before the table, so it can never be matched to a section index.
  if (token == "all") return -2;
  for (int i = 0; i < kNumVerboseSections; ++i)
    if (token == kVerboseSectionNames[i]) return i;
  return -1;
}

void reportDirectiveError(int code, const std::string& text) {
  std::cerr << redcolor << "Error in parsing directive " << magentacolor << text << redcolor << "\n";
  // Code 30 falls to the default branch.
  switch (code) {
    case 10:
      std::cerr << "Last parameter is not an integer in [0,5] range\n"
                << normalcolor << "Valid syntax is:\n"
                << greencolor << "verbose: section1 section2 verLevel section3 ... sectionN verbLevel\n"
                << "for example:\n"
                << "\tverbose: all 0 geometry source 1 delivery 3\n";
      break;
    case 20:
      std::cerr << "Unknown sections were found.\n"
                << greencolor << "Allowed sections are: "
                << "all,physics,geometry,source,delivery,environment,input,materials,radiobiology\n";
      break;
    default:
      std::cerr << "Verbosity levels must be in range [0,5]\n";
      break;
  }
  std::cerr << normalcolor;
  std::cerr.flush();
}

}  // namespace

int applyVerboseDirective(const std::string& text) {
  std::vector<std::string> tokens = strtokens(text, ", \t");
  if (tokens.empty()) return 0;  // an empty directive sets nothing
  long value = 0;
  if (!readInteger(tokens.back(), value)) return 10;
  std::vector<int> levels;
  // Every integer is collected and range-checked before any section is assigned, so a code 30
  // leaves the table untouched.
  for (const auto& t : tokens) {
    if (!readInteger(t, value)) continue;
    if (value < 0 || value > 5) return 30;
    levels.push_back(static_cast<int>(value));
  }
  // The trailing level is dropped so the walk below never reads past levels. With "all 0 geometry
  // source 1 delivery 3", levels is {0,1,3}: all takes 0, the token 0 moves current to 1 for
  // geometry and source, and the token 1 moves it to 3 for delivery.
  tokens.pop_back();
  // A lone level such as "2" leaves no section token, so it is applied to every section.
  if (tokens.empty()) tokens.push_back("all");
  std::size_t next = 0;
  int current = levels[next++];
  for (const auto& t : tokens) {
    if (readInteger(t, value)) {
      current = levels[next++];
      continue;
    }
    const int idx = sectionIndex(t);
    if (idx == -1) return 20;
    // A section named twice keeps the last level it was given.
    if (idx == -2)
      setVerbLevelForAll(current);
    else
      Verbose[idx] = current;
  }
  return 0;
}

void parseVerboseDirective(std::string text) {
  const int code = applyVerboseDirective(text);
  if (code == 0) return;
  reportDirectiveError(code, text);
  haltWithError();
}

void setVerbLevelForAll(int level) {
  for (int& v : Verbose) v = level;
}

void masterOnlyStdOut() {
  if (cmanager.mypid == cmanager.masterpid) return;
  // The buffer is static because std::cout keeps pointing at it after this returns. clear() drops
  // any error state the stream carried.
  static std::filebuf devNull;
  devNull.open("/dev/null", std::ios::out);
  std::cout.rdbuf(&devNull);
  std::cout.clear();
  // Reopening stdout sends C-level output to the same sink.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return;
}

void hline(std::string pattern, std::ostream& /*stream*/) {
  std::string line;
  if (!pattern.empty()) {
    while (line.size() < 80) line += pattern;
    line.resize(80);
  }
  std::cout << line << "\n";
  std::cout.flush();
}

}  // namespace brix
