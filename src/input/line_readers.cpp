/*
 * Reads named values out of an input text or stream and splits texts into lines. Each getter
 * rewinds the stream, clearing its state, seeking to the start and stepping over a byte-order
 * mark. It then reads line by line until a line's key matches, converts that line's value, and
 * falls back to the default when none does. Most getters also register their name with
 * addKnownSymbol, so the caller's unknown-symbol check accepts it. The line utilities split texts
 * into lines and collect "name:" and "name<" ... "name>" definitions.
 */
#include "input/line_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/known_symbols.h"
#include "input/string_tools.h"

namespace brix {

// When true, a getter that finds its value prints "\tname: value" on standard output; getBoolParam
// prints the word of every line it examines, even one it rejects.
bool verboseInput = true;

namespace {

// std::istream::getline with this size stores at most 1022 characters and a NUL; a longer line
// sets failbit.
constexpr int kLineBuffer = 1023;  // a line holds at most kLineBuffer - 1 characters

// The state is cleared first: an earlier scan leaves eof and failbit set, and a failed stream
// would refuse the seek. An empty text still rewinds as good; its one read then yields an empty
// line.
bool rewind(std::istream& in) {
  in.clear();
  in.seekg(0, std::ios::beg);
  skipByteOrderMark(in);
  return in.good();
}

// Reads the next line into a fixed buffer: at most kLineBuffer - 1 characters; a longer line is cut and
// leaves the stream failed, which ends the caller's search after the cut line is examined.
std::string readBufferedLine(std::istream& in) {
  // The buffer starts as an empty C string, so a read that extracts nothing yields "" rather than
  // stale bytes.
  char buf[kLineBuffer];
  buf[0] = '\0';
  in.getline(buf, kLineBuffer);
  std::string line(buf);
  dropCarriageReturn(line);
  return line;
}

// Key and value of a line whose whitespace has been removed, split as strtok at '=' does: leading '='
// skipped, the key runs to the next '=', the value is everything after that '='. False when the line
// has no key; value is then meaningless. hasValue is false when nothing follows the key's '='.
bool splitKeyValue(const std::string& line, std::string& key, std::string& value, bool& hasValue) {
  // Examples: "==a=b" gives key "a" and value "b"; "a=b=c" gives value "b=c"; "a=" and "a" give
  // key "a" with hasValue false; a line of only '=' or an empty line gives false.
  std::size_t start = line.find_first_not_of('=');
  if (start == std::string::npos) return false;
  std::size_t end = line.find('=', start);
  key = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (end == std::string::npos || end + 1 >= line.size()) {
    hasValue = false;
    value.clear();
  } else {
    hasValue = true;
    value = line.substr(end + 1);
  }
  return true;
}

// The common scan of the numeric and bool readers: the value text of each line whose key is the name,
// offered to convert() until it accepts one.
template <typename Convert>
bool scanForValue(std::istream& in, const char* name, Convert convert) {
  // A line whose key matches but whose value convert() rejects does not end the scan; a later line
  // with the same key may still supply the value. The stream's state is tested after the line is
  // examined, so a last line without a line feed still counts.
  if (!rewind(in)) return false;
  while (true) {
    std::string line = readBufferedLine(in);
    zapspaces(line);
    std::string key, value;
    bool hasValue = false;
    if (splitKeyValue(line, key, value, hasValue) && key == name && hasValue && convert(value)) return true;
    if (!in.good()) return false;
  }
}

}  // namespace

// A key with no value counts, so "nprim=" or a bare "nprim" line makes this true; the name is not
// registered as known.
bool paramIsPresent(std::istream& in, const char* name) {
  if (!rewind(in)) return false;
  while (true) {
    std::string line = readBufferedLine(in);
    zapspaces(line);
    std::string key, value;
    bool hasValue = false;
    if (splitKeyValue(line, key, value, hasValue) && key == name) return true;
    if (!in.good()) return false;
  }
}

// "%lg" accepts a leading number and ignores what follows it: "nprim=1e5abc" reads 100000.
double getFloatParam(std::istream& in, const char* name, double def) {
  addKnownSymbol(name);
  double result = def;
  const bool found = scanForValue(in, name, [&](const std::string& v) {
    return std::sscanf(v.c_str(), "%lg", &result) == 1;
  });
  if (!found) return def;
  if (verboseInput) std::cout << "\t" << name << ": " << result << "\n";
  return result;
}

// The first line with this key whose value "%llu" can read supplies the result, read with sscanf
// as an unsigned 64-bit number.
unsigned long long getUint64Param(std::istream& in, const char* name, unsigned long long def) {
  addKnownSymbol(name);
  unsigned long long result = def;
  const bool found = scanForValue(in, name, [&](const std::string& v) {
    return std::sscanf(v.c_str(), "%llu", &result) == 1;
  });
  if (!found) return def;
  if (verboseInput) std::cout << "\t" << name << ": " << result << "\n";
  return result;
}

// The value is read as a double and truncated toward zero, so "1e5" gives 100000 and "2.9" gives
// 2; the echo prints the double before truncation.
int getIntParam(std::istream& in, const char* name, int def) {
  addKnownSymbol(name);
  double result = 0;
  const bool found = scanForValue(in, name, [&](const std::string& v) {
    return std::sscanf(v.c_str(), "%lg", &result) == 1;
  });
  if (!found) return def;
  if (verboseInput) std::cout << "\t" << name << ": " << result << "\n";
  return static_cast<int>(result);
}

// Only true, t, false and f are accepted, in any letter case, after the dots are cut: ".TRUE."
// gives "true". A rejected word such as "yes" lets the scan go on to later lines.
bool getBoolParam(std::istream& in, const char* name, bool def) {
  addKnownSymbol(name);
  bool result = def;
  const bool found = scanForValue(in, name, [&](const std::string& v) {
    // The value up to its first '.', leading dots skipped, so ".true." reads as "true".
    const std::size_t s = v.find_first_not_of('.');
    if (s == std::string::npos) return false;
    const std::size_t e = v.find('.', s);
    const std::string word = tolower(v.substr(s, e == std::string::npos ? std::string::npos : e - s));
    if (verboseInput) std::cout << "\t" << name << ": " << word << "\n";
    if (word == "false" || word == "f") {
      result = false;
      return true;
    }
    if (word == "true" || word == "t") {
      result = true;
      return true;
    }
    return false;
  });
  return found ? result : def;
}

namespace {

// The copy is allocated with new[]; the caller owns it and releases it with delete[].
char* newCString(const std::string& s) {
  char* r = new char[s.size() + 1];
  std::memcpy(r, s.c_str(), s.size() + 1);
  return r;
}

}  // namespace

// Unlike the other getters, spaces are not removed from the whole line: the key and the value are
// trimmed, so the value keeps its inner blanks. Only the first line whose key matches is used; a
// matching line without '=' gives "". One pair of enclosing single or double quotes is removed:
// "'a b'" gives a b, while an unbalanced "'a b" gives the default.
char* getStringParam(std::istream& in, const char* name, const char* def) {
  addKnownSymbol(name);
  const std::string fallback = def != nullptr ? def : "";
  if (!rewind(in)) return newCString(fallback);
  while (true) {
    const std::string line = readBufferedLine(in);
    const std::size_t start = line.find_first_not_of('=');
    if (start != std::string::npos) {
      const std::size_t end = line.find('=', start);
      const std::string key =
          trim(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (key == name) {
        std::string value = end == std::string::npos ? std::string() : trim(line.substr(end + 1));
        for (char q : {'\'', '"'}) {
          if (!value.empty() && value.front() == q) {
            if (value.size() < 2 || value.back() != q) return newCString(fallback);  // unbalanced
            value = value.substr(1, value.size() - 2);
            break;
          }
        }
        return newCString(value);
      }
    }
    if (!in.good()) return newCString(fallback);
  }
}

// The name is the first blank-delimited word, split at spaces only, not tabs. The result is
// everything after the single space that ends it, so "title  My run" gives " My run". At most
// size-1 bytes are copied and the copy is always NUL-terminated; the name is not registered as
// known.
void getNamedLine(std::istream& in, char* dest, int size, const char* name, const char* def) {
  std::string result = def != nullptr ? def : "";
  if (rewind(in)) {
    while (true) {
      const std::string line = readBufferedLine(in);
      const std::size_t s = line.find_first_not_of(' ');
      if (s != std::string::npos) {
        const std::size_t e = line.find(' ', s);
        const std::string word = line.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (word == name) {
          result = e == std::string::npos ? std::string() : line.substr(e + 1);
          break;
        }
      }
      if (!in.good()) break;
    }
  }
  if (dest == nullptr || size <= 0) return;
  const std::size_t n = std::min(result.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(dest, result.data(), n);
  dest[n] = '\0';
}

namespace {

// A line may begin with these before the name, and they may stand between the name and its '='.
const char* const kW = " \t\f\v\r";    // separators around the name
// Numbers are separated by these; commas count as blanks, so "1, 2, 3" and "1 2 3" read alike.
const char* const kS = " \t\f\v\r,";   // separators between numbers

bool isSignOrDigit(char c) { return c == '+' || c == '-' || isDigit(c); }

// Three numbers after the '=' at eq; false when the line does not hold them in the accepted form.
bool readThreeNumbers(const std::string& line, std::size_t eq, float out[3]) {
  std::size_t p = eq + 1;
  for (int k = 0; k < 3; ++k) {
    if (p >= line.size()) return false;
    const std::size_t q = line.find_first_not_of(kS, p);
    if (q == std::string::npos) return false;
    const char c0 = line[q];
    if (!(isSignOrDigit(c0) || c0 == '.')) return false;
    std::size_t e = q + 1;
    while (e < line.size() && (isDigit(line[e]) || line[e] == '.')) ++e;
    float v = static_cast<float>(std::atof(line.substr(q, e - q).c_str()));
    if (e < line.size() && (line[e] == 'e' || line[e] == 'E')) {
      if (e + 1 >= line.size() || !isSignOrDigit(line[e + 1])) return false;
      std::size_t x = e + 2;
      while (x < line.size() && isDigit(line[x])) ++x;
      v = static_cast<float>(v * std::pow(10.0, std::atoi(line.substr(e + 1, x - e - 1).c_str())));
      e = x;
    }
    out[k] = v;
    if (e >= line.size()) {
      p = e + 1;
      continue;
    }
    // Only separators may stand between this number and the next sign or digit.
    const std::size_t nonSep = line.find_first_not_of(kS, e);
    std::size_t signOrDigit = std::string::npos;
    for (std::size_t i = e; i < line.size(); ++i)
      if (isSignOrDigit(line[i])) {
        signOrDigit = i;
        break;
      }
    if (nonSep != signOrDigit) return false;
    p = e + 1;
  }
  return true;
}

}  // namespace

// The first line beginning with the name decides, and no later line is searched. The next
// non-blank character after the name must be the line's first '=', so for the name "O" a line
// "Ox=..." is parsed but yields the default. Brackets are dropped and their contents kept:
// "pivot=[0.5,0.5,0.0]" reads as "pivot=0.5,0.5,0.0". A '[' without a ']' skips the line. A line
// that fails to parse returns the default and is still echoed.
vec3dRT getVec3dRT(std::istream& in, const char* name, vec3dRT def) {
  addKnownSymbol(name);
  const std::string key = name;
  if (!rewind(in)) return def;
  std::string line;
  while (readTextLine(in, line)) {
    const std::size_t s = line.find_first_not_of(kW);
    if (s == std::string::npos) continue;
    if (line.compare(s, key.size(), key) != 0) continue;
    const std::size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string::npos && close == std::string::npos) continue;
    if (open != std::string::npos && close != std::string::npos && close > open)
      line = line.substr(0, open) + line.substr(open + 1, close - open - 1);
    else if (open != std::string::npos && close != std::string::npos)
      line = line.substr(0, open);

    vec3dRT result = def;
    const std::size_t after = line.find_first_not_of(kW, s + key.size());
    float v[3];
    if (after != std::string::npos && after == line.find('=') && readThreeNumbers(line, after, v))
      result = vec3dRT(v[0], v[1], v[2]);
    if (verboseInput) std::cout << "\t" << name << ": " << result << "\n";
    return result;
  }
  return def;
}

// The integers pass through floats and are truncated toward zero: "[1.9, -2.9, 3]" gives 1, -2, 3.
i3d getI3d(std::istream& in, const char* name, i3d def) {
  const vec3dRT v = getVec3dRT(
      in, name, vec3dRT(static_cast<float>(def.x), static_cast<float>(def.y), static_cast<float>(def.z)));
  i3d r;
  r.x = static_cast<int>(v.x);
  r.y = static_cast<int>(v.y);
  r.z = static_cast<int>(v.z);
  return r;
}

// ---- text wrappers --------------------------------------------------------------------------------

double getFloatParam(std::string& text, const char* name, double def) {
  // Each text wrapper scans a stream built from the text; a null text reads as empty, so the
  // default is returned.
  std::istringstream in(text);
  return getFloatParam(in, name, def);
}
double getFloatParam(const char* text, const char* name, double def) {
  std::istringstream in(text != nullptr ? text : "");
  return getFloatParam(in, name, def);
}
int getIntParam(std::string& text, const char* name, int def) {
  std::istringstream in(text);
  return getIntParam(in, name, def);
}
int getIntParam(const char* text, const char* name, int def) {
  std::istringstream in(text != nullptr ? text : "");
  return getIntParam(in, name, def);
}
bool getBoolParam(std::string& text, const char* name, bool def) {
  std::istringstream in(text);
  return getBoolParam(in, name, def);
}
bool getBoolParam(const char* text, const char* name, bool def) {
  std::istringstream in(text != nullptr ? text : "");
  return getBoolParam(in, name, def);
}
// The allocated copy is moved into result and released here, so the caller owns nothing.
void getStringParam(std::string& result, std::istream& in, const char* name, const char* def) {
  char* v = getStringParam(in, name, def);
  result = v;
  delete[] v;
}
char* getStringParam(const char* text, const char* name, const char* def) {
  std::istringstream in(text != nullptr ? text : "");
  return getStringParam(in, name, def);
}
vec3dRT getVec3dRT(std::string& text, const char* name, vec3dRT def) {
  std::istringstream in(text);
  return getVec3dRT(in, name, def);
}
i3d getI3d(std::string& text, const char* name, i3d def) {
  std::istringstream in(text);
  return getI3d(in, name, def);
}

// ---- line utilities -------------------------------------------------------------------------------

std::size_t byteOrderMarkSize(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

bool dropByteOrderMark(std::string& text) {
  const std::size_t n = byteOrderMarkSize(text);
  text.erase(0, n);
  return n > 0;
}

// The stream's position is asked only when the next byte matches the mark's first byte, so only a
// mark at the very start of the stream is skipped. When the three bytes read are not the mark, the
// stream is cleared and sent back to the start.
std::istream& skipByteOrderMark(std::istream& in) {
  // The position is asked only when the next byte may begin the mark: one look into the stream's buffer
  // for every other line, which leaves the stream's state as it was (peek would set eof on an empty rest).
  std::streambuf* buf = in.good() ? in.rdbuf() : nullptr;
  if (buf == nullptr || buf->sgetc() != std::char_traits<char>::to_int_type(kByteOrderMark[0]) ||
      in.tellg() != std::streampos(0))
    return in;
  char head[3] = {0, 0, 0};
  in.read(head, 3);
  if (in.gcount() == 3 && std::string_view(head, 3) == kByteOrderMark) return in;
  in.clear();
  in.seekg(0, std::ios::beg);  // not the mark: the first line is read whole
  return in;
}

// A mark anywhere in the text gets the note, not only at its start.
std::string byteOrderMarkNote(std::string_view text) {
  if (text.find(kByteOrderMark) == std::string_view::npos) return "";
  return " (it holds a byte-order mark, U+FEFF, an invisible character that marks the start of a file only)";
}

std::string byteOrderMarkPlace(std::string_view text) {
  const std::size_t at = text.find(kByteOrderMark);
  if (at == std::string_view::npos) return "";
  const std::string_view before = text.substr(0, at);
  const std::size_t lineStart = before.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Calling skipByteOrderMark before every line strips a mark only at the start of the stream, since
// the position check fails elsewhere.
std::istream& readTextLine(std::istream& in, std::string& line) {
  skipByteOrderMark(in);
  std::getline(in, line);
  dropCarriageReturn(line);
  return in;
}

namespace {

// A text ending in a line feed yields a trailing empty line: "a\nb\n" gives "a", "b", "". An empty
// text gives one empty line. The last read, which finds nothing, still pushes its emptied string
// unless blanks are skipped.
std::vector<std::string> linesOf(std::istream& in, bool skipBlank, bool leftTrim) {
  std::vector<std::string> lines;
  std::string line;
  while (in.good()) {
    readTextLine(in, line);
    if (skipBlank && isWhiteSpace(line)) continue;
    if (leftTrim) ltrim(line);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<std::string> getLines(const std::string& text, bool skipBlank, bool leftTrim) {
  std::istringstream in(text);
  return linesOf(in, skipBlank, leftTrim);
}

// A file that cannot be opened is reported on standard error and gives an empty list; the process
// goes on.
std::vector<std::string> readLines(const std::string& path, bool skipBlank, bool leftTrim) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << redcolor << "Error: could not open and load file: " << path << normalcolor << "\n";
    return {};
  }
  return linesOf(in, skipBlank, leftTrim);
}

std::vector<std::string> getNamedLines(const std::string& text, const char* prefix) {
  const std::string pre = prefix != nullptr ? prefix : "";
  std::vector<std::string> out;
  for (auto& line : getLines(text, true, true))
    if (beginsWith(line, pre)) out.push_back(line);
  return out;
}

// One-line "name: value" definitions are collected in a first pass and multi-line blocks in a
// second, so all one-line values precede all block values whatever their order in the text. Block
// lines are trimmed and joined with "; ", or with " " after a line already ending in ';'. For
// example "name<", "a=1", "b=2;", "name>" gives "a=1; b=2; ". A second "name<" before the closing
// one, or a missing "name>", ends the process with status 1.
std::vector<std::string> getParamLines(const std::string& text, std::string name) {
  const auto lines = getLines(text, true, true);
  std::vector<std::string> result;
  for (const auto& l : lines)
    if (beginsWith(l, name + ":")) result.push_back(ltrim(l.substr(name.size() + 1)));

  int depth = 0;
  std::string acc;
  for (auto l : lines) {
    if (beginsWith(l, name + "<")) {
      if (depth > 0) {
        std::cerr << redcolor << "Error: found two consecutive opening clauses " << name << "<\n"
                  << "Nested multiline definition for parameter " << name << " are not allowed\n"
                  << normalcolor;
        endProcess(1, false);
      }
      ++depth;
    } else if (beginsWith(l, name + ">")) {
      if (depth == 1) {
        result.push_back(acc);
        acc.clear();
        depth = 0;
      } else {
        --depth;
      }
    } else if (depth == 1) {
      trim(l);
      acc += l;
      acc += isEndingWith(l, ";") ? " " : "; ";
    }
  }
  if (depth != 0) {
    std::cerr << redcolor << "Error: did not find the closing clause " << name << ">\n" << normalcolor;
    endProcess(1, false);
  }
  return result;
}

// Example: "  a   =  b  c " becomes " a = b c " after the first step, " a= b c " after the second
// and "a=b c " after the third. The result is never longer than the input, so it is written back
// into the same buffer.
void equalSignEducator(char* line) {
  if (line == nullptr || *line == '\0') return;
  const auto ws = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string s = line, r;
  // 1. Each run of whitespace shrinks to its last character.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(ws(s[i]) && i + 1 < s.size() && ws(s[i + 1]))) r += s[i];
  // 2. Whitespace directly before '=' goes.
  s.clear();
  for (std::size_t i = 0; i < r.size(); ++i)
    if (!(ws(r[i]) && i + 1 < r.size() && r[i + 1] == '=')) s += r[i];
  // 3. Whitespace directly after '=' goes, and so does whitespace at the very start.
  r.clear();
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(ws(s[i]) && (i == 0 || s[i - 1] == '='))) r += s[i];
  std::memcpy(line, r.c_str(), r.size() + 1);
}

// Each line is educated, echoed to standard output, and split at blanks, with every token on its
// own line: "a = 1 b=2" gives "a=1\nb=2\n". A line longer than the buffer is cut and ends the
// reading.
void buffer2ParamLines(std::string& text, std::string& result) {
  std::istringstream in(text);
  std::string out;
  while (in.good()) {
    char buf[kLineBuffer];
    buf[0] = '\0';
    in.getline(buf, kLineBuffer);
    if (const std::size_t n = std::strlen(buf); n > 0 && buf[n - 1] == '\r') buf[n - 1] = '\0';
    equalSignEducator(buf);
    std::cout << "educated \n" << buf << "\n";
    for (const auto& token : strtokens(buf, " ")) out += token + "\n";
  }
  result = out;
}

void stripCommentLines(std::vector<std::string>&) {
  std::cout << "discontinued and not implemented: use parsed block class or re-implement it: problems "
               "with multiline comments\n";
  endProcess(1, false);
}

}  // namespace brix
