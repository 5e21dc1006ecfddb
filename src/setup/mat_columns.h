// Material column directives: a "matColumns:" line names the columns and every following "mat:" line gives
// one material as a row of values. The rows become one-line material definitions, parsed into the block
// brix::matColsBlock, whose "material" blocks the material set-up imports like those of the input.
//
// Columns: an element column (the exact symbol of a defined element) holds the element's mass fraction
// [%]; "dum" and "dummy" are ignored; any other name becomes a parameter of the material.
#pragma once

#include <string>
#include <vector>

#include "input/parsed_block.h"

namespace brix {

//! The material definitions generated from the column directives (name "matColumns").
extern ParsedBlock matColsBlock;

//! One "matColumns:" or "mat:" line and where it was written.
struct MatColumnLine {
  std::string text;   //!< the line as written (for a row of the built-in calibration: left-trimmed)
  std::string where;  //!< "line 4 of calib.inp", "line 12 of data/mat/HU2Materials.txt in .../libBrix.data";
                      //!< empty when unknown
};

//! For each line of matColsBlock's text (index 0 = line 1), the "mat:" row it was generated from.
extern std::vector<MatColumnLine> matColsRows;

//! Name of the built-in calibration entry of the data repository.
inline constexpr const char* kBuiltInHU2MaterialsEntry = "data/mat/HU2Materials.txt";

//! The "matColumns:" and "mat:" lines of the input block, in input order, then those of the built-in
//! calibration text (blank lines dropped, leading white space removed), each with where it stands (the
//! built-in lines in builtInName, "data/mat/HU2Materials.txt in <repository>").
std::vector<MatColumnLine> collectMatColumnRows(ParsedBlock& input, const std::string& builtInText,
                                                const std::string& builtInName);
//! The same lines without where they stand.
std::vector<std::string> collectMatColumnLines(ParsedBlock& input, const std::string& builtInText);

//! One generated "material: ..." line per "mat:" row; rows, when given, receives that row for each
//! generated line. Errors (a row before any column list, a row with another number of values, a column
//! named "ID") end the run with status 1, naming where the line stands.
std::string matColumnsText(const std::vector<MatColumnLine>& lines,
                           std::vector<MatColumnLine>* rows = nullptr);
std::string matColumnsText(const std::vector<std::string>& lines);

//! Fills matColsBlock and matColsRows from the main input's directives and the given built-in calibration
//! text (named as the repository entry of the program's data repository).
void importMatColumns(ParsedBlock& input, const std::string& builtInText);

//! Fills matColsBlock from the main input and, with lUseInternalHU2Mat, the repository's calibration.
void importMatColumns();

}  // namespace brix
