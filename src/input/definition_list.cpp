/*
 * Reads typed parameter values out of a block's definitions. blockDefinitions splits the block's
 * parameter lines at ';' into a list; each getter then looks its name up, converts the value and
 * erases the matched definition, so reportUnparsedDefinitions can treat whatever is left as
 * unknown. Every lookup first announces its name, so the later unknown-symbol check finds it among
 * the known names. Getters share one code scheme: 0 for read or defaulted, 1 for a bad value, 2
 * for several definitions, 5 for conflicting forms, 10 for a bad boolean, and -1 for a required
 * name that is absent.
 */
#include "input/definition_list.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>

#include "core/colors.h"
#include "input/known_symbols.h"
#include "input/parameter_conflicts.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// A definition belongs to a name when it splits at '=' into exactly two pieces and the left piece is
// one word equal to the name; value is then the right piece, untrimmed. Pieces and words are maximal
// runs without their separators and the text ends at its first NUL, as with strtokens. Every lookup
// runs this over every definition of a block, so it works on views and copies only the value.
bool belongsTo(const std::string& def, const std::string& name, std::string& value) {
  constexpr auto npos = std::string_view::npos;
  const std::string_view s(def.c_str());
  std::string_view pieces[2];
  int n = 0;
  // Runs of '=' count as one separator, so "a==1" gives the pieces "a" and "1" and belongs to a;
  // "a=1=2" reaches a third piece and is rejected, and "=1" has only one piece.
  for (std::size_t pos = s.find_first_not_of('='); pos != npos; pos = s.find_first_not_of('=', pos)) {
    if (n == 2) return false;
    const std::size_t end = std::min(s.find('=', pos), s.size());
    pieces[n++] = s.substr(pos, end - pos);
    pos = end;
  }
  if (n != 2) return false;
  const std::string_view left = pieces[0];
  // The left piece must be exactly one word: "  a " matches name a, while "a b" or a blank left
  // side does not.
  const std::size_t begin = left.find_first_not_of(" \t");
  if (begin == npos) return false;
  const std::size_t end = std::min(left.find_first_of(" \t", begin), left.size());
  if (left.find_first_not_of(" \t", end) != npos || left.substr(begin, end - begin) != name) return false;
  value = std::string(pieces[1]);
  return true;
}

void announce(const std::string& name) {
  // Runs before the lookup, so even an absent parameter is recorded as a known symbol.
  Parameter::lastSearchedParname = name;
  addKnownSymbol(name);
}

// Reads a list value through a Parameter; code: its error (0, 1, or 2 for an empty list).
template <typename T, typename Read>
int readList(const std::string& name, const std::string& value, std::vector<T>& out, Read read) {
  Parameter p(name + "=" + value, -1, -1, -1);
  int error = 0;
  // out is assigned whatever read returns, even when error is nonzero, so a bad list replaces the
  // default.
  out = read(p, error);
  return error;
}

// Removes one enclosing pair of single quotes, then one of double quotes. A value that opens a quote
// must close it; a lone quote character opens and closes itself and gives the empty string.
bool unquote(std::string& s) {
  // Single quotes come off first, so '"ab"' becomes ab; 'ab fails, and a lone ' becomes empty,
  // after which the double-quote pass sees an empty string and skips.
  for (char q : {'\'', '"'}) {
    if (s.empty() || s.front() != q) continue;
    if (s.back() != q) return false;
    s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  }
  return true;
}

}  // namespace

int findParamDefinition_Unique(DefinitionList& defs, const std::string& name, std::string& value) {
  value.clear();
  // defs.size() marks "no match yet".
  std::size_t found = defs.size();
  for (std::size_t k = 0; k < defs.size(); ++k) {
    std::string v;
    if (!belongsTo(defs[k], name, v)) continue;
    if (found == defs.size()) {
      found = k;
      value = v;
    } else {
      std::cerr << redcolor << "Error: multiple definitions for parameter: " << name << normalcolor << "\n";
      return 2;
    }
  }
  if (found == defs.size()) return 1;
  // Only a unique match is erased; it is erased before its value is checked, so a bad value is
  // consumed as well.
  defs.erase(defs.begin() + static_cast<std::ptrdiff_t>(found));
  return 0;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, int& out, int def) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  // An absent name is no error: out takes the default.
  if (code == 1) {
    out = def;
    return 0;
  }
  long v = 0;
  // A value outside int, e.g. 3000000000, gives 1 and leaves out unchanged.
  if (!isInteger(trim(value), &v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 1;
  out = static_cast<int>(v);
  return 0;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, double& out, double def) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 1) {
    out = def;
    return 0;
  }
  double v = 0;
  if (!isNumeric(trim(value), &v)) return 1;
  out = v;
  return 0;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, float& out, float def) {
  double tmp = def;
  const int code = getParam_Unique(defs, name, tmp, static_cast<double>(def));
  // Unlike the double getter, any nonzero code sets out to def rather than keeping its earlier
  // value.
  out = code == 0 ? static_cast<float>(tmp) : def;
  return code;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, bool& out, bool def) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 1) {
    out = def;
    return 0;
  }
  trim(value);
  // Only t, T, f, F or true/false as icompare matches them are accepted; anything else, such as 1
  // or yes, returns 10 with out unchanged.
  if (value == "t" || value == "T" || icompare(value, "true")) {
    out = true;
    return 0;
  }
  if (value == "f" || value == "F" || icompare(value, "false")) {
    out = false;
    return 0;
  }
  return 10;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, std::string& out, const std::string& def) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 1) {
    out = def;
    return 0;
  }
  // out takes the trimmed text first, so a value with an unclosed quote is left there, quotes
  // included, while 1 is returned.
  out = trim(value);
  std::string s = out;
  if (!unquote(s)) return 1;
  out = s;
  return 0;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, vec3dRT& out, vec3dRT def) {
  announce(name);
  // Checked before any lookup, so a conflict returns 5 with no definition erased and out
  // unchanged.
  if (detectConflictingParams(defs, name, name + ".x " + name + ".y " + name + ".z")) return 5;
  // Seeding out with def makes each component read below fall back to def's component.
  out = def;
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 0) {
    Parameter p(name + "=" + value, -1, -1, -1);
    int error = 0;
    const auto v = p.getList(error);
    // A whole-vector value needs exactly three numbers; "1 2" sets out to (0,0,0) and returns 1.
    if (error == 0 && v.size() == 3) {
      out = vec3dRT(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
      return 0;
    }
    out = vec3dRT(0.f, 0.f, 0.f);
    return 1;
  }
  // No whole-vector definition exists, so each component is read on its own; OR-ing merges their
  // codes, e.g. 1 and 2 give 3.
  int result = 0;
  result |= getParam_Unique(defs, name + ".x", out.x, out.x);
  result |= getParam_Unique(defs, name + ".y", out.y, out.y);
  result |= getParam_Unique(defs, name + ".z", out.z, out.z);
  return result;
}

int getParam_Unique(DefinitionList& defs, const std::string& name, i3d& out, i3d def) {
  vec3dRT v;
  const int code = getParam_Unique(defs, name, v,
                                   vec3dRT(static_cast<float>(def.x), static_cast<float>(def.y),
                                           static_cast<float>(def.z)));
  // Other nonzero codes still convert v, so a bad whole-vector value ends as (0,0,0) with code 1.
  if (code == 2 || code == 5) {
    out = def;
    return code;
  }
  // A component that is no int (beyond its range, or not finite) is a bad value: the default stays.
  const auto fits = [](float f) { return f >= -2147483648.f && f < 2147483648.f; };
  if (!fits(v.x) || !fits(v.y) || !fits(v.z)) {
    out = def;
    return 1;
  }
  // The cast truncates toward zero: 2.7 becomes 2, -2.7 becomes -2.
  out.x = static_cast<int>(v.x);
  out.y = static_cast<int>(v.y);
  out.z = static_cast<int>(v.z);
  return code;
}

namespace {

// An absent name gives def with 0; a present one is parsed by read, whose error becomes the
// result.
template <typename T, typename Read>
int listGetter(DefinitionList& defs, const std::string& name, std::vector<T>& out, const std::vector<T>& def,
               Read read) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 1) {
    out = def;
    return 0;
  }
  return readList(name, value, out, read);
}

}  // namespace

int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<int>& out,
                    const std::vector<int>& def) {
  return listGetter(defs, name, out, def, [](Parameter& p, int& e) { return p.getListOfInts(e); });
}

int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<float>& out,
                    const std::vector<float>& def) {
  return listGetter(defs, name, out, def, [](Parameter& p, int& e) { return p.getListOfFloats(e); });
}

// With no default, an absent list leaves out empty.
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<float>& out) {
  return getParam_Unique(defs, name, out, std::vector<float>{});
}

int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<double>& out,
                    const std::vector<double>& def) {
  return listGetter(defs, name, out, def, [](Parameter& p, int& e) { return p.getList(e); });
}

int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<std::string>& out,
                    const std::vector<std::string>& def) {
  return listGetter(defs, name, out, def, [](Parameter& p, int& e) { return p.getListOfStrings(e); });
}

int getParam_Unique_Required(DefinitionList& defs, const std::string& name, double& out) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  // Unlike the defaulting getters, an absent name returns -1 and out is not touched.
  if (code == 1) return -1;
  double v = 0;
  if (!isNumeric(trim(value), &v)) return 1;
  out = v;
  return 0;
}

int getParam_Unique_Required(DefinitionList& defs, const std::string& name, float& out) {
  // tmp is seeded with out, but out is written back only on success.
  double tmp = out;
  const int code = getParam_Unique_Required(defs, name, tmp);
  if (code == 0) out = static_cast<float>(tmp);
  return code;
}

int getParam_Unique_Required(DefinitionList& defs, const std::string& name, std::string& out) {
  announce(name);
  std::string value;
  const int code = findParamDefinition_Unique(defs, name, value);
  if (code == 2) return 2;
  if (code == 1) return -1;
  out = trim(value);
  std::string s = out;
  if (!unquote(s)) return 1;
  out = s;
  return 0;
}

// defs is a copy and findParamLines erases nothing, so a presence check consumes no definition.
bool isParamPresent(DefinitionList defs, const std::string& name) {
  announce(name);
  return !findParamLines(defs, name).empty();
}

std::vector<std::string> findParamLines(const DefinitionList& defs, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& d : defs) {
    // Splits at the first '=' and trims the left side, so "a=1=2" counts as present here although
    // belongsTo rejects it.
    const std::size_t eq = d.find('=');
    if (eq == std::string::npos) continue;
    if (trim(d.substr(0, eq)) == name) found.push_back(name);
  }
  return found;
}

int findString(const std::string& s, const std::vector<std::string>& list) {
  for (std::size_t k = 0; k < list.size(); ++k)
    if (list[k] == s) return static_cast<int>(k);
  return -1;
}

std::vector<std::string> getParamNames(const std::vector<Parameter>& params) {
  std::vector<std::string> names;
  for (const auto& p : params) names.push_back(p.name);
  return names;
}

std::vector<std::string> getParamsFromLine(const std::string& line) {
  std::vector<std::string> out;
  // Pieces that trim to nothing, such as the blank between "; ;", are skipped.
  for (auto piece : strtokens(line, ";")) {
    trim(piece);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

DefinitionList blockDefinitions(ParsedBlock* block) {
  DefinitionList defs;
  for (const std::string& line : block->getParamLines())
    for (const std::string& d : getParamsFromLine(line)) defs.push_back(d);
  return defs;
}

bool reportUnparsedDefinitions(const DefinitionList& defs, ParsedBlock* block, const std::string& blockName) {
  // An empty list means every definition was consumed: false, and nothing is printed.
  if (defs.empty()) return false;
  std::cerr << redcolor << "Error in " << blockName << " block\n"
            << "Unknown parameters were found, which have not been parsed:\n"
            << normalcolor;
  for (const std::string& d : defs) std::cout << d << "\n";
  std::cout.flush();
  // Compares the block's parameter names with every name announced so far, joined by spaces.
  detectUnknownSymbols(block->parNames(), join(getKnownSymbols(), " "), "");
  std::cerr.flush();
  return true;
}

}  // namespace brix
