// Affine transformations of the input ("affinetransformation" definitions) and the patient transform of
// the frame-of-reference file "inp/FoR.txt".
//
// A definition is an integer ID of at least 1 followed by ";"-separated operations applied in the order
// written: Tr = [x,y,z] (translation, cm), Rx, Ry, Rz = angle (counter-clockwise rotation, degrees),
// Sc = [sx,sy,sz] (scaling, every factor above 0). The frame-of-reference file holds one instruction a
// line: "Tr x y z", "Rx a", "Ry a", "Rz a" (degrees) or "Fy" (y reflection); other keys are ignored.
#pragma once

#include <string>
#include <vector>

#include "input/parsed_block.h"

namespace brix {

inline constexpr const char* kFoRFile = "inp/FoR.txt";  //!< relative to the working directory

//! The texts of the "affinetransformation" definitions of input, in input order (a one-line definition's
//! text after the colon; the lines of a group joined with "; ").
std::vector<std::string> collectAffineDefinitions(ParsedBlock& input);
//! Builds one transformation per definition of the input (the main input by default) and appends it to
//! brix::affineTransformations. A malformed definition is reported and ends the run.
void loadAffineTransformations(ParsedBlock* input = nullptr);
//! Appends the operations of the frame-of-reference file (kFoRFile by default) to the patient transform
//! brix::ctAffineTransformation; nothing when the file does not exist.
void loadFoRTransform(const std::string& path = kFoRFile);

}  // namespace brix
