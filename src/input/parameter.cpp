/*
 * Parses one "name = value" definition and reads its value. The constructor runs initWithString,
 * which splits the trimmed text at the assignment sign, checks the name, and stores the code from
 * checkNestedList as a message through syntaxMessage. The readers use value alone:
 * getTokensFromList cuts a bracketed list into items, getList converts them with extractDouble,
 * and getListOfFloats and getVec3dRT build on getList. Failures come back as a code in the error
 * argument, mostly after a red line on standard error.
 */
#include "input/parameter.h"

#include <algorithm>
#include <utility>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/string_tools.h"

namespace brix {

// Binds the static reference to lastSearchedParameterName, so both names denote one and the same
// string.
std::string& Parameter::lastSearchedParname = lastSearchedParameterName;

namespace {

void failureLine(const std::string& text) {
  std::cerr << redcolor << text << "\n" << normalcolor;
}

// A double extracted from the whole of text by a stream, nothing left over.
bool extractDouble(const std::string& text, double& out) {
  std::istringstream in(text);
  double v = 0;
  in >> v;
  if (in.fail()) return false;
  // Extraction that stopped short of the end leaves eof clear; peek then sets it only when nothing
  // is left, so "2.5" is accepted and "2.5x" refused.
  if (!in.eof()) {
    in.peek();
    if (!in.eof()) return false;
  }
  out = v;
  return true;
}

// Codes 150-162 are the quote codes 50-62 found inside a list item; an unknown code reads as the
// generic error.
const char* syntaxMessage(int code) {
  switch (code) {
    case 1: return "generic list error";
    case 10: return "unbalanced square brackets";
    case 11: return "empty list items not allowed";
    case 15: return "nested list not implemented";
    case 50: return "unbalanced single quotes";
    case 51: return "nested single quotes are not allowed";
    case 52: return "stray double quote \" outside single quotes";
    case 60: return "unbalanced double quotes";
    case 61: return "nested double quotes are not allowed";
    case 62: return "stray single quote ' outside double quotes";
    case 150: return "unbalanced single quotes inside list";
    case 151: return "nested single quotes are not allowed inside list";
    case 152: return "stray double quote \" outside single quotes inside list";
    case 160: return "unbalanced double quotes inside list";
    case 161: return "nested double quotes are not allowed inside list";
    case 162: return "stray single quote ' outside double quotes inside list";
    default: return "generic list error";
  }
}

}  // namespace

// initWithString does not touch unparsed, so it is set here. A null text from the char*
// constructor parses as empty, giving "missing definition".
Parameter::Parameter(const std::string& def, int line, int res, int hid)
    : lineNumber(line), reserved(res), hidden(hid) {
  initWithString(def);
  unparsed = true;
}

Parameter::Parameter(const char* def, int line, int res, int hid)
    : Parameter(std::string(def != nullptr ? def : ""), line, res, hid) {}

void Parameter::initWithString(const std::string& text) {
  definition = text;
  name.clear();
  value.clear();
  message.clear();
  status = 0;
  const auto fail = [this](const std::string& m) {
    message = m;
    status = -1;
  };
  std::string work = trim(text);
  const std::size_t eq = work.find('=');
  if (eq == 0) return fail("missing parameter name");
  // Tested before the missing-sign case: an empty text has no '=' either and must read as a
  // missing definition, as must "x =".
  if (work.empty() || (eq != std::string::npos && eq == work.size() - 1)) return fail("missing definition");
  if (eq == std::string::npos) return fail("missing assignment sign");

  // When the split below finds more than one '=', value keeps this whole trimmed text.
  value = work;
  const auto pieces = strtokens(work, "=");
  if (pieces.size() > 2) return fail("multiple assignment signs");
  name = pieces[0];
  value = pieces.size() > 1 ? pieces[1] : std::string();

  // The name must be one word: "my x = 1" gives two words and fails.
  const auto words = strtokens(name, " \t");
  if (words.size() != 1) return fail("spaces are not allowed in parameter name");
  name = words[0];
  if (!isAlphaNumOnly(name))
    return fail("in parameter name, only alphanumeric characters and underscores are allowed");

  const int code = checkNestedList(value);
  if (code != 0) fail(syntaxMessage(code));
}

int Parameter::checkNestedList(const std::string& v) {
  // The list runs from the first '[' to the last ']'. Neither bracket: the whole value gets the
  // quote check; only one: code 10; "]a[" is 1. Depth counting gives 10 for "[1]]" and 15 for
  // "[[1],2]". A blank inside, as in "[ ]" or "[1, ,2]", is 11; an item's quote code q becomes q +
  // 100.
  const std::size_t open = v.find('['), close = v.rfind(']');
  if (open == std::string::npos && close == std::string::npos) return brix::checkBalancedQuotes(v);
  if (open == std::string::npos || close == std::string::npos) return 10;
  if (close < open) return 1;
  int depth = 0, maxDepth = 0;
  for (char c : v) {
    if (c == '[') maxDepth = std::max(maxDepth, ++depth);
    if (c == ']') --depth;
  }
  if (depth != 0) return 10;
  if (maxDepth > 1) return 15;
  const std::string inner = v.substr(open + 1, close - open - 1);
  if (isWhiteSpace(inner)) return 11;
  for (const auto& piece : strtokens_each_sep(inner, ",")) {
    if (isWhiteSpace(piece)) return 11;
    const int q = brix::checkBalancedQuotes(piece);
    if (q != 0) return q + 100;
  }
  return 0;
}

int Parameter::checkBalancedQuotes(const std::string& text) { return brix::checkBalancedQuotes(text); }

double Parameter::getValue(int& error) {
  // error starts at 1 so that every path but success reports failure. "3.5" gives 3.5; "3 5"
  // fails, and the message quotes the whole text.
  error = 1;
  const std::string t = trim(std::as_const(value));
  const auto pieces = strtokens(t, " \t");
  double v = 0;
  if (pieces.size() == 1 && extractDouble(pieces[0], v)) {
    error = 0;
    return v;
  }
  failureLine("Parameter parsing error: expected numerical value, instead found : " +
              (pieces.size() == 1 ? pieces[0] : t));
  return 0;
}

std::vector<std::string> Parameter::getTokensFromList(int& error) {
  const std::string t = trim(std::as_const(value));
  // Without brackets the value is one item and error is left as passed in. "x[1]" gives error 1.
  // Splitting at '[', ',' and ']' turns "[1,2]" into "1" and "2"; error 2 means no item was left.
  if (t.find('[') == std::string::npos && t.find(']') == std::string::npos) return {t};
  const std::string listError =
      "Parameter list parsing error: expected list of values [a,b,c], instead found : " + value;
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
    failureLine(listError);
    error = 1;
    return {};
  }
  auto items = strtokens(t, "[,]");
  if (items.empty()) {
    failureLine(listError);
    error = 2;
    return {};
  }
  return items;
}

std::vector<double> Parameter::getList(int& error) {
  const auto items = getTokensFromList(error);
  // getTokensFromList writes error only on failure, so a non-zero error passed in also ends here
  // with an empty list.
  if (error != 0) return {};
  std::vector<double> out;
  for (const auto& item : items) {
    const auto pieces = strtokens(item, " \t");
    double v = 0;
    // "1 2" or "2x" as an item fails and empties the whole result.
    if (pieces.size() != 1 || !extractDouble(pieces[0], v)) {
      failureLine("Parameter list parsing error: expected numerical value, instead found : " +
                  (pieces.size() == 1 ? pieces[0] : item));
      error = 1;
      return {};
    }
    out.push_back(v);
  }
  error = 0;
  return out;
}

std::vector<float> Parameter::getListOfFloats(int& error) {
  std::vector<float> out;
  for (double d : getList(error)) out.push_back(static_cast<float>(d));
  return out;
}

std::vector<int> Parameter::getListOfInts(int& error) {
  const auto items = getTokensFromList(error);
  if (error != 0) return {};
  std::vector<int> out;
  for (const auto& item : items) {
    const auto pieces = strtokens(item, " \t");
    if (pieces.size() != 1) {
      failureLine("Parameter list parsing error: expected numerical value, instead found : " + item);
      error = 1;
      return {};
    }
    long v = 0;
    // The first token that isInteger refuses stops the whole list.
    if (!isInteger(pieces[0], &v)) {
      failureLine("Parameter list parsing error: expected integer value, instead found : " + pieces[0]);
      error = 1;
      return {};
    }
    out.push_back(static_cast<int>(v));
  }
  std::cout << "\n";
  error = 0;
  return out;
}

vec3dRT Parameter::getVec3dRT(int& error) {
  const auto v = getList(error);
  vec3dRT r(0.f, 0.f, 0.f);
  // "[1,2,3]" gives (1,2,3); "[1,2]" or a plain "5" sets error 1 without a failure line and
  // returns (0,0,0).
  if (error == 0 && v.size() == 3) {
    r.x = static_cast<float>(v[0]);
    r.y = static_cast<float>(v[1]);
    r.z = static_cast<float>(v[2]);
    return r;
  }
  error = 1;
  return r;
}

void Parameter::info() const {
  std::cout << "[" << lineNumber << "] " << name << " = " << value << " {" << message << "}\n";
}

}  // namespace brix
