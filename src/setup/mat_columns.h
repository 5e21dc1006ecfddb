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

//! Name of the built-in calibration entry of the data repository.
inline constexpr const char* kBuiltInHU2MaterialsEntry = "data/mat/HU2Materials.txt";

//! The "matColumns:" and "mat:" lines of the input block, in input order, then those of the built-in
//! calibration text (blank lines dropped, leading white space removed).
std::vector<std::string> collectMatColumnLines(ParsedBlock& input, const std::string& builtInText);

//! One generated "material: ..." line per "mat:" row. Errors (a row before any column list, a row with
//! another number of values, a column named "ID") end the run with status 1.
std::string matColumnsText(const std::vector<std::string>& lines);

//! Fills matColsBlock from the main input's directives and the given built-in calibration text.
void importMatColumns(ParsedBlock& input, const std::string& builtInText);

//! Fills matColsBlock from the main input and, with lUseInternalHU2Mat, the repository's calibration.
void importMatColumns();

}  // namespace brix
