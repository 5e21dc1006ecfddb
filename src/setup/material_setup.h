// The material set-up of a run: material blocks of the input and of the column directives, composition
// checks, the HU calibration when CT numbers are in use, the "override:" and "reassignHU:" directives,
// the HU values in use and their clamping, the active materials, the flat material table, the report
// "materials.txt", and finally the re-indexing of every region from HU values to material indexes.
#pragma once

#include <string>

#include "input/parsed_block.h"

namespace brix {

//! The whole material set-up (step "Material definitions" of the run set-up). Failures end the run.
void initMaterials();

//! Imports the "material" blocks of the main input and of the column directives (built-in calibration
//! from the data repository when lUseInternalHU2Mat is set). Deferred materials left end the run.
void loadMaterials();
//! As loadMaterials, with the input block and the built-in calibration text given.
void loadMaterials(ParsedBlock& input, const std::string& builtInText);

//! Reads every "override:" directive of the main input into matManager.overrideDirectives; a rule
//! naming an HU material ("HU" and an integer) marks that HU value in use and sets needHU.
void parseOverrideDirectives(bool& needHU);
void parseOverrideDirectives(ParsedBlock& input, bool& needHU);
//! Reads every "reassignHU:" directive into matManager.reassignHUDirectives.
void parseReassignHUDirectives();
void parseReassignHUDirectives(ParsedBlock& input);

//! Marks every HU value held by the regions and named by material maps in use; lo and hi span the
//! values of voxel-map regions and maps (lo > hi when there are none).
void determineActiveHU(int& lo, int& hi);
//! Clamps the HU values of every region that holds them to [lo, hi].
void clampCTScans(short lo, short hi);

}  // namespace brix
