/*
 * Splits MetaImage header text into lines and looks entries up by key, comparing keys exactly or
 * ignoring case as chosen at construction. readEntries walks the alias groups of kMhdEntries
 * through entry and stores each value under the group's first name. It reports the first conflict,
 * empty value or key line without "=" as a message, and an empty message means success.
 * readMhdNumberList separately parses a value into an exact count of numbers.
 */
#include "formats/mhd_header_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/string_tools.h"

namespace brix {

namespace {

// The key of a line: the trimmed text before its first "=" (nothing when the line holds no "=").
std::optional<std::string> keyOf(const std::string& line) {
  // Only the first "=" splits the line, so in "a = b = c" the key is "a" and entry takes "b = c"
  // as the value.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

// Two values say the same: the same words (split at blanks, tabs and commas, square brackets and quotes
// aside), numbers equal as numbers ("3" and "3.0"), other words equal ignoring case ("True" and "TRUE").
bool sameValue(const std::string& a, const std::string& b) {
  auto words = [](std::string v) {
    v = trim(v);
    for (const char* pair : {"[]", "\"\"", "''"})
      if (v.size() >= 2 && v.front() == pair[0] && v.back() == pair[1]) v = v.substr(1, v.size() - 2);
    return strtokens(v, " \t,");
  };
  const std::vector<std::string> x = words(a), y = words(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    double p = 0, q = 0;
    const bool np = isNumeric(x[i], &p), nq = isNumeric(y[i], &q);
    if (np != nq) return false;
    // NaN equals NaN here, so two lines that both read nan agree; a number never matches a word.
    if (np ? !(p == q || (std::isnan(p) && std::isnan(q))) : !icompare(x[i], y[i])) return false;
  }
  return true;
}

}  // namespace

MhdHeaderLines::MhdHeaderLines(const std::string& text, bool ignoreCase) : ignoreCase_(ignoreCase) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    // Dropping a trailing CR makes CRLF text give the same lines; text ending in a newline adds no
    // empty last line, because the loop stops at the end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
    i = j + 1;
  }
}

bool MhdHeaderLines::sameKey(const std::string& a, const std::string& b) const {
  return ignoreCase_ ? icompare(a, b) : a == b;
}

int MhdHeaderLines::lineOf(const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (const auto k = keyOf(lines_[i]); k && sameKey(*k, key)) return static_cast<int>(i) + 1;
  return 0;
}

std::optional<std::string> MhdHeaderLines::entry(const std::vector<std::string>& names, std::string* found,
                                                 std::string* conflict) const {
  std::optional<std::string> first;
  for (const std::string& line : lines_) {
    const auto key = keyOf(line);
    if (!key) continue;
    const auto name = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return sameKey(*key, n); });
    if (name == names.end()) continue;
    const std::string v = trim(line.substr(line.find('=') + 1));
    // Any alias matches, and the key is kept as spelled in the file so that messages name what was
    // written.
    if (!first) {
      first = v;
      *found = *key;
      continue;
    }
    // Every later line for the same entry must agree with the first: "1 1 2" followed by "[1.0, 1,
    // 2]" passes, followed by "1 1 3" it does not.
    if (!sameValue(*first, v)) {
      *conflict = sameKey(*key, *found) ? *found + " is given twice, with different values"
                                        : *found + " and " + *key +
                                              " are given with different values (they name the same entry)";
      // A nullopt with conflict set is an error, whereas a nullopt with conflict empty means that
      // no line named the entry; readEntries tells the two apart.
      return std::nullopt;
    }
  }
  // One pair of matching quotes around the first value is removed, so a quoted a b becomes a b;
  // square brackets stay.
  if (first && first->size() >= 2 && (first->front() == '"' || first->front() == '\'') &&
      first->back() == first->front())
    *first = first->substr(1, first->size() - 2);
  return first;
}

std::string MhdHeaderLines::entryName(const std::vector<std::string>& names) const {
  for (const std::string& line : lines_) {
    const auto key = keyOf(line);
    if (!key) continue;
    for (const std::string& n : names)
      if (sameKey(*key, n)) return *key;
  }
  // When no line uses any alias, the first name is the one returned for messages.
  return names.front();
}

int MhdHeaderLines::lineWithoutEquals(const std::vector<std::string>& keys, std::string* text) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Lines with "=" belong to entry; here a line such as "Key 3 3 3" is flagged when its first
    // word is one of the keys.
    if (lines_[i].find('=') != std::string::npos) continue;
    const std::vector<std::string> words = strtokens(lines_[i], " \t");
    if (words.empty()) continue;
    for (const std::string& k : keys)
      if (sameKey(words[0], k)) {
        *text = trim(lines_[i]);
        return static_cast<int>(i) + 1;
      }
  }
  return 0;
}

std::string MhdHeaderLines::readEntries(std::map<std::string, std::string>& given) const {
  given.clear();
  std::vector<std::string> keys;
  for (const std::vector<std::string>& names : kMhdEntries) {
    keys.insert(keys.end(), names.begin(), names.end());
    std::string found, conflict;
    const std::optional<std::string> v = entry(names, &found, &conflict);
    if (!conflict.empty()) return conflict;
    if (!v) continue;
    if (v->empty()) return found + " is given without a value";
    // Stored under the group's first name, whichever alias the file used.
    given[names[0]] = *v;
  }
  // The keys of all groups are gathered first, so the missing-"=" check runs only after every
  // entry has been read without error.
  if (std::string text; const int at = lineWithoutEquals(keys, &text))
    return "line " + std::to_string(at) + " (" + text + ") names a key but holds no \"=\": write it as key = value";
  return "";
}

bool readMhdNumberList(std::string text, size_t n, std::vector<double>& out, bool commasAllowed) {
  trim(text);
  // Brackets are stripped only when commas are allowed; otherwise tokens split only at blanks and
  // tabs.
  if (commasAllowed && text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  std::vector<std::string> tokens = strtokens(text, commasAllowed ? " \t," : " \t");
  // A wrong token count returns before out is cleared, leaving it unchanged, while a bad token
  // later on leaves out holding the numbers before it.
  if (tokens.size() != n) return false;
  out.clear();
  for (const std::string& t : tokens) {
    double d;
    // The bound rejects values beyond float range and also NaN, for which the comparison is false.
    if (!isNumeric(t, &d) || !(std::fabs(d) <= std::numeric_limits<float>::max())) return false;
    out.push_back(d);
  }
  return true;
}

}  // namespace brix
