#include "setup/mat_columns.h"

#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/input_location.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

ParsedBlock matColsBlock;

namespace {

const std::vector<std::string> kPrefixes = {"matColumns:", "mat:"};

bool beginsWithPrefix(const std::string& line) {
  for (const std::string& p : kPrefixes)
    if (line.compare(0, p.size(), p) == 0) return true;
  return false;
}

// The offending directive is named by its file and line where the input (or an include of it) holds it.
[[noreturn]] void columnError(std::initializer_list<std::string> lines, const std::string& offending) {
  std::cerr << redcolor;
  for (const std::string& l : lines) std::cerr << l << "\n";
  const int at = directiveLine(offending);
  std::cerr << offending << (at > 0 ? "   (" + inputLineName(at) + ")" : std::string()) << "\n" << normalcolor;
  std::cerr.flush();
  haltWithError();
}

}  // namespace

std::vector<std::string> collectMatColumnLines(ParsedBlock& input, const std::string& builtInText) {
  std::vector<std::string> lines;
  for (std::string line = input.getNamedDirective(kPrefixes, ""); !line.empty();
       line = input.getNamedDirective(kPrefixes, line))
    lines.push_back(line);
  if (!builtInText.empty())
    for (const std::string& line : getLines(builtInText, true, true))
      if (beginsWithPrefix(line)) lines.push_back(line);
  return lines;
}

std::string matColumnsText(const std::vector<std::string>& lines) {
  std::vector<std::string> columns;
  std::vector<bool> isElement;
  std::string elementList;
  bool haveColumns = false;
  std::string text;
  for (const std::string& raw : lines) {
    const std::string line = trim(raw);
    const std::vector<std::string> pieces = strtokens(line, ":");
    if (pieces.empty()) continue;
    const std::string directive = trim(pieces[0]);
    const std::string value = pieces.size() > 1 ? pieces[1] : "";
    if (directive == "matColumns") {
      columns = strtokens(value, " \t");
      if (columns.empty())
        columnError({"Error in matColumns: directive", "no columns given", "Check line:"}, line);
      for (const std::string& c : columns)
        if (c == "ID") columnError({"Error in matColumns: directive", "ID is incompatible with HU", "Check line:"}, line);
      isElement.assign(columns.size(), false);
      std::vector<std::string> symbols;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        isElement[i] = matManager.isElementDefined(columns[i]);
        if (isElement[i]) symbols.push_back(columns[i]);
      }
      elementList = join(symbols, ",");
      haveColumns = true;
    } else if (directive == "mat") {
      const std::vector<std::string> values = strtokens(value, " \t");
      if (!haveColumns)
        columnError({"Error: I've found a mat: directive without a previous matColumns: directive!"}, line);
      if (values.size() != columns.size())
        columnError({"Error: number of parameters is different from number of defined columns.",
                     "I was expecting " + std::to_string(columns.size()) + " parameters, and instead I've found " +
                         std::to_string(values.size()) + " parameters",
                     "Check line:"},
                    line);
      std::string out = "material: ";
      std::vector<std::string> weights;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (isElement[i]) {
          weights.push_back(values[i]);
        } else if (columns[i] != "dum" && columns[i] != "dummy") {
          out += columns[i] + "=" + values[i] + "; ";
        }
      }
      if (!elementList.empty()) out += "composition=[" + elementList + "]; weights=[" + join(weights, ",") + "]; ";
      text += out + "\n";
    }
  }
  return text;
}

void importMatColumns(ParsedBlock& input, const std::string& builtInText) {
  const std::string text = matColumnsText(collectMatColumnLines(input, builtInText));
  matColsBlock = ParsedBlock();
  matColsBlock.init("matColumns", text, 1, 0);
}

}  // namespace brix
