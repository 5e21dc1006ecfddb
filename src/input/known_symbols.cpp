#include "input/known_symbols.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "core/colors.h"
#include "input/string_tools.h"

namespace brix {

std::vector<std::vector<std::string>> knownSymbolsStack;

void pushKnownSymbolsStack() { knownSymbolsStack.emplace_back(); }

void popKnownSymbolsStack() {
  if (!knownSymbolsStack.empty()) knownSymbolsStack.pop_back();
}

std::vector<std::string> getKnownSymbols() {
  if (knownSymbolsStack.empty()) pushKnownSymbolsStack();
  return knownSymbolsStack.back();
}

void addKnownSymbol(const std::string& name) {
  if (name.find('.') != std::string::npos) return;
  if (knownSymbolsStack.empty()) pushKnownSymbolsStack();
  auto& top = knownSymbolsStack.back();
  if (std::find(top.begin(), top.end(), name) == top.end()) top.push_back(name);
}

namespace {

struct symbol {
  std::string name;
  int distance = -1;
};

bool recognised(const std::string& name, const std::vector<std::string>& candidates,
                const std::vector<std::string>& accepted) {
  if (findInList(name, candidates) || findInList(name, accepted)) return true;
  if (isEndingWith(name, ".x") || isEndingWith(name, ".y") || isEndingWith(name, ".z"))
    return findInList(name.substr(0, name.size() - 2), candidates);
  return false;
}

}  // namespace

int detectUnknownSymbols(const std::vector<std::string>& names, const std::string& known,
                         const std::string& accepted) {
  const auto knownList = strtokens(known, " \t");
  const auto acceptedList = strtokens(accepted, " \t");
  std::vector<std::string> candidates;
  for (const auto& k : knownList)
    if (!findInList(k, acceptedList)) candidates.push_back(k);

  std::vector<std::string> unrecognised;
  for (const auto& n : names)
    if (!recognised(n, candidates, acceptedList)) unrecognised.push_back(n);
  if (unrecognised.empty()) return 0;
  std::vector<std::string> lowered;  // the candidates as the suggestions compare them
  lowered.reserve(candidates.size());
  for (const auto& c : candidates) lowered.push_back(tolower(std::string(c.c_str())));

  std::cout << redcolor << "unknown symbols= " << normalcolor << "\n";
  for (const auto& name : unrecognised) {
    if (isWhiteSpace(name)) continue;
    std::cout << "\t" << redcolor << name << normalcolor << " ";

    // Names are compared lower-cased and up to their first NUL, as C strings.
    const std::string lname = tolower(std::string(name.c_str()));

    // Letter case only: the first candidate equal to the name ignoring case.
    const std::string* caseMatch = nullptr;
    for (std::size_t i = 0; i < candidates.size() && !caseMatch; ++i)
      if (lowered[i] == lname) caseMatch = &candidates[i];
    if (caseMatch) {
      std::cout << ": maybe you meant " << greencolor << *caseMatch << normalcolor << " [case mismatch]\n\n";
      continue;
    }

    std::cout << ": possible matches in this context are  \n\t\t";
    // Insertions are cheap and deletions dear: names that contain the typed name as a subsequence
    // rank first. Once four are kept, a candidate only counts when it is nearer than the fourth, so its
    // distance need not be finished beyond that.
    const int longer[3] = {100, 10, 1000};
    const int shorter[3] = {100, 1, 1000};
    symbol slots[4];
    int filled = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::string& c = candidates[i];
      const int* weights = name.size() > c.size() ? longer : shorter;
      if (filled < 4) {
        slots[filled].name = c;
        slots[filled].distance =
            boundedLevenshteinDistance(lname, lowered[i], weights, std::numeric_limits<int>::max());
        ++filled;
        continue;
      }
      std::stable_sort(slots, slots + 4,
                       [](const symbol& a, const symbol& b) { return a.distance < b.distance; });
      const int d = boundedLevenshteinDistance(lname, lowered[i], weights, slots[3].distance);
      if (slots[3].distance > d) {
        slots[3].name = c;
        slots[3].distance = d;
      }
    }
    std::cout << greencolor;
    for (const auto& s : slots)  // an unfilled slot has an empty name and distance -1
      if (s.distance < 2 * slots[0].distance) std::cout << s.name << " ";
    std::cout << normalcolor << "\n";
  }
  return static_cast<int>(unrecognised.size());
}

}  // namespace brix
