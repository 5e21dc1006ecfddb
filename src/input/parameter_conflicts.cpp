/*
 * Finds input that mixes what may not be mixed: two groups of names that both occur, two or more
 * occurrences of mutually exclusive names, two or more different aliases, or a definition that
 * does not split at '=' into exactly two pieces. The Params variants take raw definitions, reduce
 * them to names through namesOf, then call the matching Symbols variant. Each detector writes its
 * red message to standard error before it reports, and leaves stopping the run to the caller.
 */
#include "input/parameter_conflicts.h"

#include <iostream>

#include "core/colors.h"
#include "input/parameter.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Builds a Parameter from each raw definition only to read its name; names keep the order of defs,
// repeats included.
std::vector<std::string> namesOf(const std::vector<std::string>& defs) {
  std::vector<std::string> names;
  for (const auto& d : defs) names.push_back(Parameter(d, -1, -1, -1).name);
  return names;
}

}  // namespace

// Reports only the first member of each group found among the names. Group a is scanned first, so
// group b is never looked at when no member of a occurs. Example: names {"O","x"}, a = "O", b = "x
// y z" prints "O <=> x".
bool detectConflictingSymbols(const std::vector<std::string>& names, const std::string& a, const std::string& b) {
  const auto groupA = strtokens(a, " \t"), groupB = strtokens(b, " \t");
  std::string foundA, foundB;
  bool hasA = false, hasB = false;
  for (const auto& m : groupA)
    if (findInList(m, names)) {
      foundA = m;
      hasA = true;
      break;
    }
  if (!hasA) return false;
  for (const auto& m : groupB)
    if (findInList(m, names)) {
      foundB = m;
      hasB = true;
      break;
    }
  if (!hasB) return false;

  std::cerr << redcolor << "Conflicting parameters: " << foundA << " <=> " << foundB << "\n";
  // The message lists both whole groups comma-joined, e.g. "parameter O is incompatible with any
  // of x,y,z", not just the two names found.
  const std::string joinedA = join(groupA, ","), joinedB = join(groupB, ",");
  if (groupA.size() == 1)
    std::cerr << "\tparameter " << joinedA;
  else
    std::cerr << "\tparameters " << joinedA;
  std::cerr << (groupA.size() == 1 ? " is incompatible with " : " are incompatible with ");
  if (groupB.size() > 1) std::cerr << "any of ";
  std::cerr << joinedB << "\n" << normalcolor;
  return true;
}

bool detectConflictingParams(std::vector<std::string> defs, const std::string& a, const std::string& b) {
  return detectConflictingSymbols(namesOf(defs), a, b);
}

bool detectXORSymbols(const std::vector<std::string>& names, const std::string& list) {
  const auto members = strtokens(list, " \t");
  std::vector<std::string> found;
  // The loop runs over names, so a name defined twice is counted twice: names {"E","E"} with list
  // "E T" is reported although only one listed name occurs.
  for (const auto& n : names)
    for (const auto& m : members)
      if (m == n) found.push_back(n);
  if (found.size() < 2) return false;
  std::cerr << redcolor << "Mutually exclusive parameters: ";
  for (const auto& f : found) std::cerr << " " << f;
  std::cerr << "\n" << normalcolor;
  return true;
}

bool detectXORParams(std::vector<std::string> defs, const std::string& list) {
  return detectXORSymbols(namesOf(defs), list);
}

bool detectMultipleAliases(const std::vector<std::string>& names, const std::string& aliases) {
  const auto list = strtokens(aliases, " \t");
  if (list.empty()) return false;
  std::vector<std::string> seen;
  // seen keeps each alias once, so repeats of one alias, in names or in the alias list, never
  // reach the count of two.
  for (const auto& a : list)
    if (findInList(a, names) && !findInList(a, seen)) seen.push_back(a);
  if (seen.size() < 2) return false;
  std::cerr << redcolor << "Muliple aliases are present.\n"
            << "Only one of the follwing is allowed: " << aliases << "\n";
  return true;
}

int checkAssignmentSigns(std::vector<std::string> defs) {
  for (auto d : defs) {
    // Trims a copy, so the caller's definitions are left unchanged; blank definitions are skipped.
    // "a = 1" splits into two pieces and passes; "a = b = c" (three pieces) and "a" (one piece)
    // fail.
    trim(d);
    if (d.empty()) continue;
    if (strtokens(d, "=").size() != 2) {
      std::cerr << redcolor << "Syntax error: check assignment sign:\n" << d << "\n" << normalcolor;
      return 1;
    }
  }
  return 0;
}

}  // namespace brix
