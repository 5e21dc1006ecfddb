// String and token utilities of the input language: trimming, case handling, classification, splitting,
// quote and bracket tests, numbers to text, line-end repair and the weighted edit distance used to
// suggest names.
//
// Whitespace is what isspace() says in the "C" locale (blank, tab, line feed, vertical tab, form feed,
// carriage return). Functions that work on a copy of a std::string's characters treat it as a C string:
// the result ends at its first NUL character.
//
// The functions keep no state; the only global they read is alphanumericCharacters.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace brix {

//! The 64 characters allowed in a parameter name: a-z, A-Z, 0-9, underscore and dot, in this order.
extern const std::string alphanumericCharacters;

// ---- trimming and case ----------------------------------------------------------------------------

void zapspaces(char* s);         //!< removes every whitespace character in place (null/empty: no-op)
void zapspaces(std::string& s);  //!< the same on a string

void ltrim(char* s);  //!< leading whitespace removed in place (null/empty: no-op)
void rtrim(char* s);  //!< trailing whitespace removed in place
void trim(char* s);   //!< both ends

// In-place forms. They return the string they changed, so that t = trim(s) also works; note that s is
// then trimmed as well. Use the const forms below for a trimmed copy of a named string.
std::string& ltrim(std::string& s);
std::string& rtrim(std::string& s);
std::string& trim(std::string& s);

// Trimmed copies (chosen for const strings and temporaries).
std::string ltrim(const std::string& s);
std::string rtrim(const std::string& s);
std::string trim(const std::string& s);

void ltrim(std::vector<std::string>& v);  //!< every element trimmed in place
void rtrim(std::vector<std::string>& v);
void trim(std::vector<std::string>& v);

std::string tolower(const std::string& s);     //!< every character through C tolower
std::string toupper(const std::string& s);     //!< every character through C toupper
std::string capitalize(const std::string& s);  //!< first non-whitespace character upper-cased

// ---- classification -------------------------------------------------------------------------------

bool emptyline(const char* s);           //!< null, empty or all whitespace
bool emptyline(const std::string& s);    //!< empty or all whitespace
bool isSpaceOnly(const std::string& s);  //!< same test as emptyline
bool isWhiteSpace(const std::string& s); //!< same test as emptyline

//! The line without its leading whitespace begins with one of the markers (tried in order); false for an
//! empty marker list; an empty marker matches every line.
bool isComment(std::string line, const std::vector<std::string>& markers);
//! The line without its leading whitespace begins with "/*".
bool isMultilineComment_start(std::string line);
//! The line without its leading whitespace is at least two characters long and its first "*/" stands at
//! its very end.
bool isMultilineComment_end(std::string line);

bool isAlphaNumOnly(const std::string& s);  //!< every character in alphanumericCharacters (true if empty)
bool isLetter(char c);                      //!< ASCII letter
bool isDigit(char c);                       //!< ASCII digit
bool isEndingWith(const std::string& text, const std::string& suffix);
bool beginsWith(std::string_view text, std::string_view prefix);  //!< an empty prefix begins every text

//! std::stol in base 10 consumes the whole string (leading whitespace accepted); value stored when given.
bool isInteger(const std::string& s, long* value = nullptr);
//! The same with std::stod.
bool isNumeric(const std::string& s, double* value = nullptr);

bool icompare(const std::string& a, const std::string& b);  //!< equal ignoring letter case
bool icompare_pred(unsigned char a, unsigned char b);       //!< characters equal ignoring letter case
bool findInList(const std::string& s, const std::vector<std::string>& list);   //!< exact match present
bool ifindInList(const std::string& s, const std::vector<std::string>& list);  //!< icompare match present

// ---- splitting ------------------------------------------------------------------------------------

//! Tokens by strtok rules: any delimiter separates, runs count as one, no empty tokens.
std::vector<std::string> strtokens(const std::string& text, const char* delimiters);
std::vector<std::string> strtokens(const char* text, const char* delimiters);
//! Splits at every single separator and keeps empty tokens; a trailing separator adds an empty token.
std::vector<std::string> strtokens_each_sep(const std::string& text, const char* separators);
//! Kept for plugins; always an empty list.
std::vector<std::string> strtokens_quotes(const std::string& text, const char* delimiters);

//! Items written with operator<<, separated by sep.
template <typename T>
std::string join(const std::vector<T>& items, const std::string& sep) {
  std::ostringstream out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out << sep;
    out << items[i];
  }
  return out.str();
}

// ---- quotes and brackets --------------------------------------------------------------------------

//! The range [pos, pos+len) lies strictly inside a pair of matching quotes (single or double).
bool isInsideQuotes(std::string text, std::size_t pos, std::size_t len);
//! No character of the range has bracket level 0.
bool isInsideBrackets(std::string text, std::size_t pos, std::size_t len);
//! One character per text character: '0' plus its bracket level (opening bracket carries the outer
//! level, closing bracket the level after it closes).
std::string getListLevelRepresentation(std::string text);
//! 0 balanced; 50/51/52 single-quote faults (too few, too many, double quote after the pair);
//! 60/61/62 the same for double quotes.
int checkBalancedQuotes(const std::string& text);

// ---- numbers to text and line ends ----------------------------------------------------------------

std::string itoa(int i);
std::string itoa(long i);
std::string ftoa(float f);
std::string ftoa(double f);

//! Rewrites the line ends of a NUL-terminated text in place to eol[0]. Line ends of the kind seen in the
//! text's first two lines are rewritten: carriage returns alone, line feeds alone, or carriage return and
//! line feed pairs (each pair becomes one eol character; a carriage return not followed by a line feed
//! becomes eol and keeps the character after it). An eol text that is not one character long ends the
//! program with status 1.
void educateCarriageReturn(char* text, const char* eol);
//! Drops one carriage return from the end of a line cut at its line feed, so that a CRLF line end reads as
//! LF: true when there was one.
bool dropCarriageReturn(std::string& line);

// ---- edit distance --------------------------------------------------------------------------------

//! Weighted edit distance from a to b. weights: [0] drop a character of a, [1] add a character of b,
//! [2] replace one; null means 1, 1, 1.
int LevenshteinDistance(const char* a, const char* b, const int* weights = nullptr);
int LevenshteinDistance(std::string a, std::string b, const int* weights = nullptr);
//! The same on lower-cased copies.
int iLevenshteinDistance(const char* a, const char* b, const int* weights = nullptr);
int iLevenshteinDistance(std::string a, std::string b, const int* weights = nullptr);
//! The distance from a to b (weights as above, none negative) when it is below cutoff; otherwise some value
//! at or above cutoff, found without finishing the table once a whole row has reached cutoff.
int boundedLevenshteinDistance(std::string_view a, std::string_view b, const int* weights, int cutoff);

}  // namespace brix
