/*
 * Stateless string helpers for the input parser. The std::string trimming and zapspaces forms
 * first cut the text at its first NUL through cString, then share leftTrimmed and rightTrimmed, so
 * in-place and copying forms give the same text. The splitting, quote and bracket tests work on
 * positions within one line, and educateCarriageReturn rewrites a whole C text in place.
 * boundedLevenshteinDistance holds the edit distance, and every other distance form calls it
 * without a real cutoff.
 */
#include "input/string_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core/fatal_error.h"

namespace brix {

const std::string alphanumericCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.";

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values, which
// lie outside its defined domain.
bool isWs(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The characters of s up to its first NUL.
std::string cString(const std::string& s) { return std::string(s.c_str()); }

std::string leftTrimmed(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && isWs(s[i])) ++i;
  return s.substr(i);
}

std::string rightTrimmed(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && isWs(s[n - 1])) --n;
  return s.substr(0, n);
}

}  // namespace

// ---- trimming and case ----------------------------------------------------------------------------

void zapspaces(char* s) {
  if (s == nullptr) return;
  // Each non-whitespace character is copied down over the same buffer; out never passes in, so the
  // compaction needs no second buffer.
  char* out = s;
  for (char* in = s; *in != '\0'; ++in)
    if (!isWs(*in)) *out++ = *in;
  *out = '\0';
}

void zapspaces(std::string& s) {
  std::string r;
  // Characters after an embedded NUL are dropped, since cString stops there.
  for (char c : cString(s))
    if (!isWs(c)) r += c;
  s = r;
}

void ltrim(char* s) {
  if (s == nullptr || *s == '\0') return;
  // The trimmed copy and its NUL are copied back to the start of s; this fits because trimming
  // only shortens.
  std::string r = leftTrimmed(s);
  std::memcpy(s, r.c_str(), r.size() + 1);
}

void rtrim(char* s) {
  if (s == nullptr || *s == '\0') return;
  std::size_t n = std::strlen(s);
  while (n > 0 && isWs(s[n - 1])) --n;
  s[n] = '\0';
}

void trim(char* s) {
  // rtrim goes first so that ltrim's copy moves fewer characters.
  rtrim(s);
  ltrim(s);
}

std::string& ltrim(std::string& s) { return s = leftTrimmed(cString(s)); }
std::string& rtrim(std::string& s) { return s = rightTrimmed(cString(s)); }
std::string& trim(std::string& s) { return s = leftTrimmed(rightTrimmed(cString(s))); }

std::string ltrim(const std::string& s) { return leftTrimmed(cString(s)); }
std::string rtrim(const std::string& s) { return rightTrimmed(cString(s)); }
std::string trim(const std::string& s) { return leftTrimmed(rightTrimmed(cString(s))); }

void ltrim(std::vector<std::string>& v) {
  for (auto& s : v) ltrim(s);
}
void rtrim(std::vector<std::string>& v) {
  for (auto& s : v) rtrim(s);
}
void trim(std::vector<std::string>& v) {
  for (auto& s : v) trim(s);
}

std::string tolower(const std::string& s) {
  std::string r = s;
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string toupper(const std::string& s) {
  std::string r = s;
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string capitalize(const std::string& s) {
  std::string r = s;
  for (auto& c : r) {
    // Only the first non-whitespace character changes: "  abc" becomes "  Abc", and a string with
    // no such character comes back unchanged.
    if (!isWs(c)) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  return r;
}

// ---- classification -------------------------------------------------------------------------------

bool emptyline(const char* s) {
  if (s == nullptr) return true;
  for (; *s != '\0'; ++s)
    if (!isWs(*s)) return false;
  return true;
}

bool emptyline(const std::string& s) { return emptyline(s.c_str()); }
bool isSpaceOnly(const std::string& s) { return emptyline(s.c_str()); }
bool isWhiteSpace(const std::string& s) { return emptyline(s.c_str()); }

bool isComment(std::string line, const std::vector<std::string>& markers) {
  if (markers.empty()) return false;
  // compare(0, m.size(), m) on a line shorter than the marker compares only the characters that
  // are there, and so fails.
  std::string l = leftTrimmed(line);
  for (const auto& m : markers)
    if (l.compare(0, m.size(), m) == 0) return true;
  return false;
}

bool isMultilineComment_start(std::string line) {
  return leftTrimmed(line).compare(0, 2, "/*") == 0;
}

bool isMultilineComment_end(std::string line) {
  std::string l = leftTrimmed(line);
  if (l.size() < 2) return false;
  return l.find("*/") == l.size() - 2;
}

bool isAlphaNumOnly(const std::string& s) {
  return s.find_first_not_of(alphanumericCharacters) == std::string::npos;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool beginsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool isEndingWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isInteger(const std::string& s, long* value) {
  try {
    std::size_t used = 0;
    long v = std::stol(s, &used, 10);
    // used counts the characters stol consumed, so "12abc" and "12 " fail, while " 12" passes
    // because stol skips leading whitespace.
    if (used != s.size()) return false;
    if (value != nullptr) *value = v;
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
}

bool isNumeric(const std::string& s, double* value) {
  try {
    std::size_t used = 0;
    double v = std::stod(s, &used);
    // A value outside double's range, such as "1e999", makes stod throw out_of_range, and that is
    // reported as not numeric.
    if (used != s.size()) return false;
    if (value != nullptr) *value = v;
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
}

bool icompare_pred(unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }

bool icompare(const std::string& a, const std::string& b) {
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return icompare_pred(static_cast<unsigned char>(x), static_cast<unsigned char>(y));
         });
}

bool findInList(const std::string& s, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool ifindInList(const std::string& s, const std::vector<std::string>& list) {
  for (const auto& e : list)
    if (icompare(s, e)) return true;
  return false;
}

// ---- splitting ------------------------------------------------------------------------------------

std::vector<std::string> strtokens(const char* text, const char* delimiters) {
  std::vector<std::string> tokens;
  if (text == nullptr) return tokens;
  const std::string_view s(text);
  // A null delimiter set means no delimiters, so a non-empty text becomes one token and an empty
  // one yields none.
  const std::string_view delim(delimiters != nullptr ? delimiters : "");
  // Each token is a maximal run of characters that are not delimiters.
  for (std::size_t pos = s.find_first_not_of(delim); pos != std::string_view::npos;
       pos = s.find_first_not_of(delim, pos)) {
    // find_first_of gives npos for the last token; min clamps it to the text's end.
    const std::size_t end = std::min(s.find_first_of(delim, pos), s.size());
    tokens.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return tokens;
}

std::vector<std::string> strtokens(const std::string& text, const char* delimiters) {
  return strtokens(text.c_str(), delimiters);
}

std::vector<std::string> strtokens_each_sep(const std::string& text, const char* separators) {
  std::vector<std::string> tokens;
  // A null separator set keeps the whole text as one token.
  const std::string seps = separators != nullptr ? separators : "";
  std::string r = text;
  while (!r.empty()) {
    if (seps.empty()) {
      tokens.push_back(r);
      break;
    }
    std::size_t k = r.find_first_of(seps);
    if (k == std::string::npos) {
      tokens.push_back(r);
      break;
    }
    tokens.push_back(r.substr(0, k));
    // Needed because the loop stops once r is empty: "a," yields "a" and then "" here, while
    // "a,,b" yields "a", "" and "b" from the loop itself.
    if (k == r.size() - 1) tokens.push_back("");
    r = r.substr(k + 1);
  }
  return tokens;
}

std::vector<std::string> strtokens_quotes(const std::string&, const char*) { return {}; }

// ---- quotes and brackets --------------------------------------------------------------------------

bool isInsideQuotes(std::string text, std::size_t pos, std::size_t len) {
  if (pos == std::string::npos || len == 0 || pos >= text.size()) return false;
  std::vector<std::size_t> quotes;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\'' || text[i] == '"') quotes.push_back(i);
  std::size_t k = 0;
  while (k < quotes.size()) {
    const std::size_t open = quotes[k];
    std::size_t m = k + 1;
    while (m < quotes.size() && text[quotes[m]] != text[open]) ++m;
    if (m >= quotes.size()) break;  // a quote without a partner ends the search
    const std::size_t close = quotes[m];
    if (open < pos && pos + len < close) return true;
    // Scanning resumes after the closing quote, so pairs never overlap.
    k = m + 1;
  }
  return false;
}

std::string getListLevelRepresentation(std::string text) {
  std::string levels(text.size(), '0');
  int d = 0;
  for (std::size_t j = 0; j < text.size(); ++j) {
    // A closing bracket takes the level after it closes, so "a[b]" gives "0010": '[' keeps the
    // outer 0, 'b' is at 1 and ']' drops back to 0.
    int L = text[j] == ']' ? d - 1 : d;
    levels[j] = static_cast<char>('0' + L);
    d = L;
    if (text[j] == '[') d = d + 1;
  }
  return levels;
}

bool isInsideBrackets(std::string text, std::size_t pos, std::size_t len) {
  if (pos == std::string::npos || len == 0 || pos >= text.size()) return false;
  const std::string levels = getListLevelRepresentation(text).substr(pos, len);
  // Brackets carry the outer level, so a range that includes a top-level '[' or ']' is not inside.
  return levels.find('0') == std::string::npos;
}

int checkBalancedQuotes(const std::string& text) {
  const std::size_t s1 = text.find('\''), s2 = text.rfind('\'');
  const std::size_t d1 = text.find('"'), d2 = text.rfind('"');
  if (s1 == std::string::npos && d1 == std::string::npos) return 0;
  const auto count = [&](char q) { return std::count(text.begin(), text.end(), q); };
  // Only the kind that appears first is counted; for 'a' "b", s1 = 0 < d1 = 4, there are two
  // single quotes, and d2 = 6 > s2 = 2, which gives 52.
  if (s1 < d1) {  // npos counts as infinitely far
    const auto n = count('\'');
    if (n < 2) return 50;
    if (n > 2) return 51;
    if (d2 != std::string::npos && d2 > s2) return 52;
    return 0;
  }
  const auto n = count('"');
  if (n < 2) return 60;
  if (n > 2) return 61;
  if (s2 != std::string::npos && s2 > d2) return 62;
  return 0;
}

// ---- numbers to text and line ends ----------------------------------------------------------------

std::string itoa(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", i);
  return buf;
}

std::string itoa(long i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", i);
  return buf;
}

std::string ftoa(float f) {
  char buf[64];
  // %g keeps at most six significant digits, so 1234567 prints as "1.23457e+06".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

std::string ftoa(double f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lg", f);
  return buf;
}

void educateCarriageReturn(char* text, const char* eol) {
  if (text == nullptr) return;
  bool sawLF = false, sawCR = false;
  int nLF = 0, nCR = 0;
  // The scan stops as soon as either count reaches 2, so the kind of line end is judged from the
  // text's start only.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      sawLF = true;
      if (++nLF == 2) break;
    } else if (*p == '\r') {
      sawCR = true;
      if (++nCR == 2) break;
    }
  }
  if (!sawLF && !sawCR) return;
  // Each rewrite below puts one eol character where one or two stood, which needs eol to be a
  // single character.
  if (eol == nullptr || std::strlen(eol) != 1) {
    std::cerr << "Error: this carriage return substitution not implemented yet! Request feature!\n"
              << "Add new code to file " << "src/input/string_tools.cpp" << " at line " << __LINE__
              << "\n";
    endProcess(1, false);
  }
  const char e = eol[0];
  // Only carriage returns were seen, so each becomes eol; with eol "\r" the text stays as it is.
  if (sawCR && !sawLF) {
    if (e != '\r')
      for (char* p = text; *p != '\0'; ++p)
        if (*p == '\r') *p = e;
    return;
  }
  if (sawLF && !sawCR) {
    if (e != '\n')
      for (char* p = text; *p != '\0'; ++p)
        if (*p == '\n') *p = e;
    return;
  }
  // Both seen: a carriage return and line feed pair becomes one eol character. A carriage return
  // followed by anything else becomes eol and the character after it is kept.
  char* out = text;
  for (char* in = text; *in != '\0'; ++in) {
    if (*in == '\r') {
      *out++ = e;
      // For "a\r\nb\rc" with eol "\n" the result is "a\nb\nc": the pair's line feed is skipped and
      // the lone carriage return is replaced; lone line feeds are kept as they are.
      if (in[1] == '\n') ++in;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
}

bool dropCarriageReturn(std::string& line) {
  // Only one is dropped: "x\r\r" becomes "x\r".
  if (line.empty() || line.back() != '\r') return false;
  line.pop_back();
  return true;
}

// ---- edit distance --------------------------------------------------------------------------------

int boundedLevenshteinDistance(std::string_view a, std::string_view b, const int* weights, int cutoff) {
  const int w0 = weights ? weights[0] : 1, w1 = weights ? weights[1] : 1, w2 = weights ? weights[2] : 1;
  const std::size_t n = a.size(), m = b.size();
  // One row of the distance table at a time: row i holds the distances from a's first i characters to
  // each prefix of b (the suggestions compare every unknown name with every known one). With weights
  // that are not negative no row has a smaller minimum than the row above it, so once a row reaches the
  // cutoff the distance does too.
  std::vector<int> row(m + 1);
  // Row 0: turning the empty prefix of a into b's first j characters costs j additions.
  for (std::size_t j = 0; j <= m; ++j) row[j] = static_cast<int>(j) * w1;
  for (std::size_t i = 1; i <= n; ++i) {
    int diagonal = row[0];  // the distance at (i - 1, j - 1)
    // Column 0: dropping all i characters of a.
    row[0] = static_cast<int>(i) * w0;
    int rowMin = row[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const int above = row[j];  // the distance at (i - 1, j)
      // above + w0 drops a[i-1], row[j-1] + w1 adds b[j-1], and diagonal replaces or keeps; with
      // unit weights, a = "ab" and b = "b" end with row[1] = 1, the cost of dropping 'a'.
      row[j] = std::min(std::min(above + w0, row[j - 1] + w1), diagonal + (a[i - 1] == b[j - 1] ? 0 : w2));
      diagonal = above;
      rowMin = std::min(rowMin, row[j]);
    }
    // The value returned here is the row's minimum, at or above cutoff, and not the distance
    // itself.
    if (rowMin >= cutoff) return rowMin;
  }
  return row[m];
}

int LevenshteinDistance(const char* a, const char* b, const int* weights) {
  // The largest int as cutoff lets the table run to its end for any distance below it, so the true
  // distance comes back.
  return boundedLevenshteinDistance(a, b, weights, std::numeric_limits<int>::max());
}

int LevenshteinDistance(std::string a, std::string b, const int* weights) {
  // Passing c_str cuts the strings at their first NUL, like the other helpers do.
  return LevenshteinDistance(a.c_str(), b.c_str(), weights);
}

int iLevenshteinDistance(const char* a, const char* b, const int* weights) {
  // Both copies are lower-cased first, so "Foo" and "fOO" are 0 apart; the temporaries live until
  // the call returns, which keeps their c_str pointers valid.
  return LevenshteinDistance(tolower(std::string(a)).c_str(), tolower(std::string(b)).c_str(), weights);
}

int iLevenshteinDistance(std::string a, std::string b, const int* weights) {
  return iLevenshteinDistance(a.c_str(), b.c_str(), weights);
}

}  // namespace brix
