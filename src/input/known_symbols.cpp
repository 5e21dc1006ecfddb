#include "input/known_symbols.h"

#include <algorithm>
#include <iostream>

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

  std::cout << redcolor << "unknown symbols= " << normalcolor << "\n";
  for (const auto& name : unrecognised) {
    if (isWhiteSpace(name)) continue;
    std::cout << "\t" << redcolor << name << normalcolor << " ";

    // Letter case only: the first candidate at distance 0 with unit weights.
    int best = -1;
    std::string bestName;
    for (const auto& c : candidates) {
      const int d = iLevenshteinDistance(name, c, nullptr);
      if (best < 0 || d < best) {
        best = d;
        bestName = c;
      }
    }
    if (best == 0) {
      std::cout << ": maybe you meant " << greencolor << bestName << normalcolor << " [case mismatch]\n\n";
      continue;
    }

    std::cout << ": possible matches in this context are  \n\t\t";
    // Insertions are cheap and deletions dear: names that contain the typed name as a subsequence
    // rank first.
    const int longer[3] = {100, 10, 1000};
    const int shorter[3] = {100, 1, 1000};
    symbol slots[4];
    int filled = 0;
    for (const auto& c : candidates) {
      const int d = iLevenshteinDistance(name, c, name.size() > c.size() ? longer : shorter);
      if (filled < 4) {
        slots[filled].name = c;
        slots[filled].distance = d;
        ++filled;
        continue;
      }
      std::stable_sort(slots, slots + 4,
                       [](const symbol& a, const symbol& b) { return a.distance < b.distance; });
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
