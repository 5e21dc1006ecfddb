// Queries and typed getters of ParsedBlock. Reading marks what was read: a fetched sub-block or
// directive gets its section's used flag, a parameter read through a getter loses its unparsed flag.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <set>
#include <utility>

#include "core/colors.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Scan cursors shared by all blocks: index of the last match in the last searched block's sections.
int blockCursor = 0;
// Like blockCursor, these are shared by every block: continuing an iteration after a search of the
// same kind on another block resumes from that block's index.
int directiveCursor = 0;
int directiveListCursor = 0;

// The keys of the main input already warned about as given more than once: one warning per key per run,
// however often the key is read.
std::set<std::string> repeatedKeysWarned;

// An unsigned value by its scanf format: 0 with out set (an empty value gives def), -602 when unreadable.
template <typename U>
int readUnsigned(const std::string& value, const char* format, U& out, U def) {
  // getParamDefinition clears value when the name is absent, so both an absent and an empty value
  // yield def.
  if (value.empty()) {
    out = def;
    return 0;
  }
  U v = 0;
  // sscanf ignores trailing text, so "12abc" reads as 12. The parameter is already marked read
  // before this check, even when it returns -602.
  if (std::sscanf(value.c_str(), format, &v) != 1) return -602;
  out = v;
  return 0;
}

// The content of a block appended to out: one string for the whole tree, however deep the nesting.
void appendContent(const ParsedBlock& block, std::string& out) {
  // Section texts are appended with no separators, and each sub-block's sections follow the
  // section that holds it.
  for (const auto& s : block.sections) {
    out += s->text;
    if (s->block) appendContent(*s->block, out);
  }
}

}  // namespace

// previous is tested only for null: a non-null value resumes one past the shared cursor, so it
// must be the block returned by the last call. A miss moves the cursor to the end.
ParsedBlock* ParsedBlock::getNamedBlock(const std::string& blockName, ParsedBlock* previous) {
  const std::size_t start = previous == nullptr ? 0 : static_cast<std::size_t>(blockCursor) + 1;
  for (std::size_t k = start; k < sections.size(); ++k) {
    auto& s = *sections[k];
    if (s.block && s.block->name == blockName) {
      s.used = true;
      blockCursor = static_cast<int>(k);
      return s.block.get();
    }
  }
  blockCursor = static_cast<int>(sections.size());
  return nullptr;
}

// Each block returned is marked used, so listing blocks counts as consuming them.
std::vector<ParsedBlock*> ParsedBlock::getNamedBlockList(const std::string& blockName) {
  std::vector<ParsedBlock*> list;
  for (ParsedBlock* b = getNamedBlock(blockName, nullptr); b != nullptr; b = getNamedBlock(blockName, b))
    list.push_back(b);
  return list;
}

std::string ParsedBlock::getNamedDirective(const std::string& prefix, const std::string& previous) {
  return getNamedDirective(std::vector<std::string>{prefix}, previous, directiveCursor);
}

std::string ParsedBlock::getNamedDirective(const std::vector<std::string>& prefixes, const std::string& previous) {
  return getNamedDirective(prefixes, previous, directiveListCursor);
}

std::string ParsedBlock::getNamedDirective(const std::vector<std::string>& prefixes, const std::string& previous,
                                           int& cursor) {
  if (sections.empty()) return "";
  // Matching uses beginsWith on the section text as written, leading blanks included.
  const std::size_t start = previous.empty() ? 0 : static_cast<std::size_t>(cursor) + 1;
  for (std::size_t k = start; k < sections.size(); ++k) {
    auto& s = *sections[k];
    if (s.kind != kDirective) continue;
    for (const auto& p : prefixes) {
      if (beginsWith(s.text, p)) {
        s.used = true;
        cursor = static_cast<int>(k);
        return s.text;
      }
    }
  }
  cursor = static_cast<int>(sections.size());
  return "";
}

std::vector<std::string> ParsedBlock::getParamLines() {
  std::vector<std::string> lines;
  for (const auto& s : sections)
    if (s->kind == kParameters) lines.push_back(s->text);
  return lines;
}

// Pieces keep their blanks, and empty pieces are not filtered here.
std::vector<std::string> ParsedBlock::getParameters() {
  std::vector<std::string> defs;
  for (const auto& line : getParamLines())
    for (const auto& piece : strtokens(line, ";")) defs.push_back(piece);
  return defs;
}

std::string ParsedBlock::getContent() {
  std::string content;
  appendContent(*this, content);
  return content;
}

// One-line blocks come back as "name: " plus their content, multi-line blocks wrapped in their
// head and closing lines, the root as its content alone.
std::string ParsedBlock::getWholeBlock() {
  switch (kind) {
    case kOneLineBlock:
    case kDirective: return name + ": " + getContent();
    case kMultiLineBlock: return name + "<\n" + getContent() + "\n" + name + ">\n";
    default: return getContent();
  }
}

std::vector<std::string> ParsedBlock::parNames() {
  std::vector<std::string> names;
  for (const auto& p : parameters)
    if (p.hidden == 0) names.push_back(p.name);
  return names;
}

bool ParsedBlock::paramIsPresent(const std::string& parName) {
  for (const auto& p : parameters)
    if (p.name == parName) return true;
  return false;
}

// Registers the name even when nothing matches. kRequired is tested before kUnique, so with both
// flags an absent name gives -600 and a doubled name gives -601.
int ParsedBlock::lookup(const std::string& parName, int flags, std::vector<std::size_t>& matches,
                        std::size_t& chosen) {
  Parameter::lastSearchedParname = parName;
  addKnownSymbol(parName);
  matches.clear();
  for (std::size_t k = 0; k < parameters.size(); ++k)
    if (parameters[k].name == parName) matches.push_back(k);
  if ((flags & kRequired) && matches.empty()) return -600;
  if ((flags & kUnique) && matches.size() >= 2) return -601;
  // chosen is written only when there is a match; callers initialise it to 0. With kLast the last
  // definition is chosen, otherwise the first.
  if (!matches.empty()) chosen = (flags & kLast) ? matches.back() : matches.front();
  // A global key given twice keeps its first value: said once, so that "nprim = 50" written below
  // "nprim = 500" does not go unnoticed. (A parameter's lineNumber is one past its section's first line.)
  if (mainInput && level == 0 && matches.size() >= 2 && !(flags & kLast) &&
      repeatedKeysWarned.insert(parName).second) {
    // lineNumber is one past the section's first line, so one is subtracted to name the line the
    // user wrote.
    const auto where = [this](std::size_t k) { return lineName(parameters[k].lineNumber - 1); };
    const auto shown = [this, &parName](std::size_t k) {
      return parName + " = " + trim(std::as_const(parameters[k].value));
    };
    // Flushing standard output first keeps the warning after any output already pending there.
    std::cout.flush();
    std::cerr << magentacolor << "Warning: " << parName << " is given " << matches.size() << " times in the input:";
    for (std::size_t k : matches) std::cerr << "\n\t" << where(k) << ": " << shown(k);
    std::cerr << "\n\tthe run uses the first, " << shown(chosen) << " (" << where(chosen) << "); remove the others"
              << normalcolor << "\n";
  }
  return 0;
}

void ParsedBlock::markRead(const std::vector<std::size_t>& matches) {
  for (std::size_t k : matches) parameters[k].unparsed = false;
}

int ParsedBlock::getParamDefinition(const std::string& parName, int flags, std::string& value, int* index) {
  // index stays -1 when the name is absent or an error code is returned.
  if (index != nullptr) *index = -1;
  std::vector<std::size_t> matches;
  std::size_t chosen = 0;
  const int code = lookup(parName, flags, matches, chosen);
  if (code != 0) return code;
  if (matches.empty()) {
    value.clear();
    return 0;
  }
  value = parameters[chosen].value;
  if (index != nullptr) *index = static_cast<int>(chosen);
  // Every matching definition loses its unparsed flag, not only the chosen one, so the ignored
  // repeats are not listed as unparsed.
  markRead(matches);
  return 0;
}

int ParsedBlock::getParam(const std::string& parName, double& out, double def, int flags) {
  std::vector<std::size_t> matches;
  std::size_t chosen = 0;
  const int code = lookup(parName, flags, matches, chosen);
  if (code != 0) return code;
  if (matches.empty()) {
    out = def;
    return 0;
  }
  int error = 0;
  // On a conversion error the function returns -602 before markRead, so out is unchanged and the
  // definition stays unparsed.
  const double v = parameters[chosen].getValue(error);
  if (error != 0) return -602;
  out = v;
  markRead(matches);
  return 0;
}

int ParsedBlock::getParam(const std::string& parName, float& out, float def, int flags) {
  double d = out;
  const int code = getParam(parName, d, static_cast<double>(def), flags);
  if (code == 0) out = static_cast<float>(d);
  return code;
}

namespace {

// Truncation toward zero, clamped to the target range (out-of-range values are not defined by the
// input language; clamping keeps the conversion well defined).
int truncateToInt(double d) {
  // NaN gives 0 and the rest truncates toward zero with clamping: 3.9 gives 3, -3.9 gives -3, 1e12
  // gives the int maximum.
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

}  // namespace

int ParsedBlock::getParam(const std::string& parName, int& out, int def, int flags) {
  double d = out;
  const int code = getParam(parName, d, static_cast<double>(def), flags);
  if (code == 0) out = truncateToInt(d);
  return code;
}

int ParsedBlock::getParam(const std::string& parName, short& out, short def, int flags) {
  double d = out;
  const int code = getParam(parName, d, static_cast<double>(def), flags);
  // Keeps the low 16 bits of the truncated value: 70000 & 0xFFFF is 4464.
  if (code == 0) out = static_cast<short>(static_cast<unsigned>(truncateToInt(d)) & 0xFFFFu);
  return code;
}

int ParsedBlock::getParam(const std::string& parName, unsigned long& out, unsigned long def, int flags) {
  std::string value;
  // The unsigned getters read the raw value text instead of the double conversion, so large counts
  // keep all their digits.
  const int code = getParamDefinition(parName, flags, value);
  return code != 0 ? code : readUnsigned(value, "%lu", out, def);
}

int ParsedBlock::getParam(const std::string& parName, unsigned long long& out, unsigned long long def, int flags) {
  std::string value;
  const int code = getParamDefinition(parName, flags, value);
  return code != 0 ? code : readUnsigned(value, "%llu", out, def);
}

int ParsedBlock::getParam(const std::string& parName, vec3dRT& out, vec3dRT def, int flags) {
  std::string value;
  const int code = getParamDefinition(parName, flags, value);
  if (code != 0) return code;
  if (value.empty()) {
    out = def;
    return 0;
  }
  // The value is rebuilt as "name=value" so that Parameter's list parsing can read it. Any count
  // other than three, such as "[1,2]", gives -51.
  Parameter p(parName + "=" + value, -1, -1, -1);
  int error = 0;
  const auto v = p.getListOfFloats(error);
  if (error != 0) return -602;
  if (v.size() != 3) return -51;
  out = vec3dRT(v[0], v[1], v[2]);
  return 0;
}

int ParsedBlock::getParam(const std::string& parName, bool& out, bool def, int flags) {
  std::vector<std::size_t> matches;
  std::size_t chosen = 0;
  const int code = lookup(parName, flags, matches, chosen);
  if (code != 0) return code;
  if (matches.empty()) {
    out = def;
    return 0;
  }
  // Accepts t and T, f and F, and the words matched by icompare against "true" and "false"; any
  // other text gives -602 and leaves the definition unparsed.
  const std::string v = trim(std::as_const(parameters[chosen].value));
  if (v == "t" || v == "T" || icompare(v, "true")) {
    out = true;
  } else if (v == "f" || v == "F" || icompare(v, "false")) {
    out = false;
  } else {
    return -602;
  }
  markRead(matches);
  return 0;
}

int ParsedBlock::getParam(const std::string& parName, std::string& out, std::string def, int flags) {
  std::vector<std::size_t> matches;
  std::size_t chosen = 0;
  const int code = lookup(parName, flags, matches, chosen);
  if (code != 0) return code;
  if (matches.empty()) {
    out = def;
    return 0;
  }
  // Strips one enclosing pair of single quotes, then one of double quotes: "'\"x\"'" gives x, a
  // lone "'" gives an empty string, and "'abc" gives -602.
  std::string v = trim(std::as_const(parameters[chosen].value));
  // One enclosing pair of single quotes, then one of double quotes; a lone quote character opens and
  // closes itself.
  for (char q : {'\'', '"'}) {
    if (v.empty() || v.front() != q) continue;
    if (v.back() != q) return -602;
    v = v.size() >= 2 ? v.substr(1, v.size() - 2) : std::string();
  }
  out = v;
  markRead(matches);
  return 0;
}

int ParsedBlock::getFirstOccurrenceInParamList(const std::vector<std::string>& names, std::string& foundName,
                                               std::string& foundValue) {
  foundName.clear();
  foundValue.clear();
  int best = -1;
  for (const auto& n : names) {
    std::string v;
    int index = -1;
    // The flags value 1 sets none of the tested bits, so each name takes its first definition with
    // no error codes. Every listed name is still registered and marked read, even one not chosen.
    getParamDefinition(n, 1, v, &index);
    // Earliest means the lowest index in parameters, which is the order of definition in the
    // block.
    if (index >= 0 && (best < 0 || index < best)) {
      best = index;
      foundName = n;
      foundValue = v;
    }
  }
  return 0;
}

}  // namespace brix
