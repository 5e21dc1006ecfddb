#include "setup/mat_columns.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "input/input_location.h"
#include "input/line_readers.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/stopping_power_estimate.h"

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

// A calibration row whose composition's mass stopping power differs from water's by more than this
// fraction is named when the calibration gives no RMSP or RSP (every row then gets water's): 5 % lies above
// twice the estimate's own error (2 %, materials/stopping_power_estimate.h) and beyond the 3.5 % that
// treatment margins allow for the whole range uncertainty of a plan (Paganetti, Phys. Med. Biol. 57 (2012)
// R99), so a row named moves ranges by more than any margin covers, and water-like tissue is not named.
constexpr double kRowStoppingPowerTolerance = 0.05;

// The column of that name, or -1.
int columnOf(const std::vector<std::string>& columns, const std::string& name) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

std::string shortText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// A calibration without RMSP and RSP gives every row water's mass stopping power (RMSP 1): said once for
// the calibration, and for each row whose composition stops protons otherwise, naming its HU and the ratio.
struct CalibrationWithoutStoppingPower {
  std::vector<ElementShare> elements;  // the element columns (Z, A; w filled per row)
  std::vector<int> elementColumn;
  int huColumn = -1, rhoColumn = -1;
  std::string where;                   // of the matColumns: line
  bool said = false;

  void checkRow(const std::vector<std::string>& values, const std::string& rowWhere) {
    if (!said) {
      said = true;
      std::cerr << orangecolor << "Warning: the calibration of matColumns: at " << where
                << " has no RMSP or RSP column: RMSP is taken as 1 for every row, i.e. each HU material stops "
                   "protons as water does per gram and its relative stopping power is its density. Give an RMSP "
                   "(or RSP) column where rows are not water-like (bone, metal)."
                << normalcolor << "\n";
    }
    if (elements.empty()) return;
    std::vector<ElementShare> shares = elements;
    for (std::size_t k = 0; k < shares.size(); ++k) {
      double w = 0;
      if (!isNumeric(values[static_cast<std::size_t>(elementColumn[k])], &w)) return;  // refused at its import
      shares[k].w = w;
    }
    const double ratio = massStoppingPowerRelativeToWater(shares);
    if (!(ratio > 0) || std::fabs(ratio - 1) <= kRowStoppingPowerTolerance) return;
    const std::string hu = huColumn >= 0 ? values[static_cast<std::size_t>(huColumn)] : std::string("?");
    double rho = 0;
    const bool haveRho = rhoColumn >= 0 && isNumeric(values[static_cast<std::size_t>(rhoColumn)], &rho) && rho > 0;
    std::cerr << orangecolor << "Warning: calibration row HU = " << hu << " (" << rowWhere
              << "): its composition stops protons " << shortText(ratio)
              << " times as much as water per gram (Bethe formula, 100 MeV), but without an RMSP or RSP column it "
                 "gets water's (RMSP 1)"
              << (haveRho ? ": its relative stopping power is " + shortText(rho) + " where its composition gives " +
                                shortText(rho * ratio)
                          : std::string())
              << ", and ranges through it are off by that ratio" << normalcolor << "\n";
  }
};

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
  std::optional<CalibrationWithoutStoppingPower> noStoppingPower;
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
      noStoppingPower.reset();
      // Rows based on another material take its stopping power (basedOn), not water's.
      if (columnOf(columns, "RMSP") < 0 && columnOf(columns, "RSP") < 0 && columnOf(columns, "basedOn") < 0) {
        CalibrationWithoutStoppingPower c;
        c.where = given.where.empty() ? "\"" + line + "\"" : given.where;
        c.huColumn = columnOf(columns, "HU");
        c.rhoColumn = columnOf(columns, "rho");
        for (std::size_t i = 0; i < columns.size(); ++i) {
          if (!isElement[i]) continue;
          const Element e = matManager.getElement(columns[i]);
          c.elements.push_back({e.Z, e.m / kMeVPerAmu, 0});
          c.elementColumn.push_back(static_cast<int>(i));
        }
        noStoppingPower = std::move(c);
      }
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
      if (noStoppingPower) noStoppingPower->checkRow(values, given.where.empty() ? "\"" + line + "\"" : given.where);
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
