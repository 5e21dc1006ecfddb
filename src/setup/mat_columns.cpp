#include "setup/mat_columns.h"

#include <iostream>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "input/input_location.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

ParsedBlock matColsBlock;
std::vector<MatColumnLine> matColsRows;

namespace {

const std::vector<std::string> kPrefixes = {"matColumns:", "mat:"};

bool beginsWithPrefix(const std::string& line) {
  for (const std::string& p : kPrefixes)
    if (line.compare(0, p.size(), p) == 0) return true;
  return false;
}

// Reports a column error: its lines, the offending line and where it stands; status 1.
[[noreturn]] void columnError(std::initializer_list<std::string> lines, const std::string& offending,
                              const std::string& where) {
  std::cerr << redcolor;
  for (const std::string& l : lines) std::cerr << l << "\n";
  std::cerr << offending << "\n";
  if (!where.empty()) std::cerr << "(at " << where << ")\n";
  std::cerr << normalcolor;
  std::cerr.flush();
  haltWithError();
}

}  // namespace

std::vector<MatColumnLine> collectMatColumnRows(ParsedBlock& input, const std::string& builtInText,
                                                const std::string& builtInName) {
  std::vector<MatColumnLine> lines;
  // The directive sections of the input in order, each marked read, as getNamedDirective walks them, with
  // the line each stands on.
  for (const auto& section : input.sections) {
    if (section->kind != ParsedBlock::kDirective || !beginsWithPrefix(section->text)) continue;
    section->used = true;
    lines.push_back({section->text, input.lineName(section->firstLine)});
  }
  if (!builtInText.empty()) {
    const std::vector<std::string> text = getLines(builtInText, false, true);
    for (std::size_t k = 0; k < text.size(); ++k)
      if (beginsWithPrefix(text[k]))
        lines.push_back({text[k], "line " + std::to_string(k + 1) + " of " + builtInName});
  }
  return lines;
}

std::vector<std::string> collectMatColumnLines(ParsedBlock& input, const std::string& builtInText) {
  std::vector<std::string> lines;
  for (const MatColumnLine& l : collectMatColumnRows(input, builtInText, kBuiltInHU2MaterialsEntry))
    lines.push_back(l.text);
  return lines;
}

std::string matColumnsText(const std::vector<MatColumnLine>& lines, std::vector<MatColumnLine>* rows) {
  std::vector<std::string> columns;
  std::vector<bool> isElement;
  std::string elementList;
  bool haveColumns = false;
  std::string text;
  if (rows != nullptr) rows->clear();
  for (const MatColumnLine& given : lines) {
    const std::string line = trim(given.text);
    const std::vector<std::string> pieces = strtokens(line, ":");
    if (pieces.empty()) continue;
    const std::string directive = trim(pieces[0]);
    const std::string value = pieces.size() > 1 ? pieces[1] : "";
    if (directive == "matColumns") {
      columns = strtokens(value, " \t");
      if (columns.empty())
        columnError({"Error in matColumns: directive", "no columns given", "Check line:"}, line, given.where);
      for (const std::string& c : columns)
        if (c == "ID")
          columnError({"Error in matColumns: directive", "ID is incompatible with HU", "Check line:"}, line,
                      given.where);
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
        columnError({"Error: I've found a mat: directive without a previous matColumns: directive!"}, line,
                    given.where);
      if (values.size() != columns.size())
        columnError(
            {"Error: number of parameters is different from number of defined columns.",
             "I was expecting " + std::to_string(columns.size()) + " parameters, and instead I've found " +
                 std::to_string(values.size()) + " parameters",
             "Check line:"},
            line, given.where);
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
      if (rows != nullptr) rows->push_back({line, given.where});
    }
  }
  return text;
}

std::string matColumnsText(const std::vector<std::string>& lines) {
  std::vector<MatColumnLine> given;
  for (const std::string& l : lines) given.push_back({l, ""});
  return matColumnsText(given);
}

void importMatColumns(ParsedBlock& input, const std::string& builtInText) {
  const std::string builtInName = std::string(kBuiltInHU2MaterialsEntry) +
                                  (dataManager.path.empty() ? std::string() : " in " + dataManager.path);
  const std::string text =
      matColumnsText(collectMatColumnRows(input, builtInText, builtInName), &matColsRows);
  matColsBlock = ParsedBlock();
  matColsBlock.init("matColumns", text, 1, 0);
}

}  // namespace brix
