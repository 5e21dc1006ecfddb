// Getters on definition lists: a block read as a vector of single definitions ("name = value"), its
// parameter lines split at ';'. A getter that finds its name defined exactly once erases that
// definition, so whatever is left after all reads names the parameters nobody recognised.
//
// Every getter records its name in Parameter::lastSearchedParname and registers it as a known symbol
// before it looks it up. Result codes: 0 read (or absent and the default used), 1 bad value, 2 defined
// more than once (also an empty list "[]"), 5 three-vector given as a list and by components, 10 flag
// value neither true nor false, -1 absent for the required forms.
#pragma once

#include <string>
#include <vector>

#include "core/vec3d.h"
#include "input/parameter.h"

namespace brix {

class ParsedBlock;

using DefinitionList = std::vector<std::string>;

//! The value of the one definition of name (erased from the list): 0; none: 1; repeated: 2 (after a red
//! message, nothing erased).
int findParamDefinition_Unique(DefinitionList& defs, const std::string& name, std::string& value);

int getParam_Unique(DefinitionList& defs, const std::string& name, int& out, int def);
int getParam_Unique(DefinitionList& defs, const std::string& name, double& out, double def);
int getParam_Unique(DefinitionList& defs, const std::string& name, float& out, float def);
int getParam_Unique(DefinitionList& defs, const std::string& name, bool& out, bool def);
int getParam_Unique(DefinitionList& defs, const std::string& name, std::string& out, const std::string& def);
//! A list value or the components name.x, name.y, name.z (absent components keep the default's).
int getParam_Unique(DefinitionList& defs, const std::string& name, vec3dRT& out, vec3dRT def);
int getParam_Unique(DefinitionList& defs, const std::string& name, i3d& out, i3d def);
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<int>& out, const std::vector<int>& def);
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<float>& out,
                    const std::vector<float>& def);
//! No default: absent empties out.
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<float>& out);
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<double>& out,
                    const std::vector<double>& def);
int getParam_Unique(DefinitionList& defs, const std::string& name, std::vector<std::string>& out,
                    const std::vector<std::string>& def);

//! As getParam_Unique, but an absent name gives -1 with out unchanged.
int getParam_Unique_Required(DefinitionList& defs, const std::string& name, double& out);
int getParam_Unique_Required(DefinitionList& defs, const std::string& name, float& out);
int getParam_Unique_Required(DefinitionList& defs, const std::string& name, std::string& out);

//! Registers the name; true when some definition's text before its first '=', trimmed, is the name.
bool isParamPresent(DefinitionList defs, const std::string& name);
//! One copy of the name per definition whose text before its first '=', trimmed, equals it.
std::vector<std::string> findParamLines(const DefinitionList& defs, const std::string& name);
//! Index of the first element equal to s, or -1.
int findString(const std::string& s, const std::vector<std::string>& list);
std::vector<std::string> getParamNames(const std::vector<Parameter>& params);
//! A line split at ';', pieces trimmed, empty pieces dropped.
std::vector<std::string> getParamsFromLine(const std::string& line);
//! The block's parameter lines as one definition list, each line read by getParamsFromLine.
DefinitionList blockDefinitions(ParsedBlock* block);
//! The check at the end of a block's reading: when definitions are left that no getter took, prints "Error
//! in <blockName> block" and "Unknown parameters were found, which have not been parsed:" in red on
//! standard error, each left-over definition and the detectUnknownSymbols hints (names of the block against
//! the top scope) on standard output, and returns true: the caller then stops as its block's errors do.
//! Else prints nothing and returns false.
bool reportUnparsedDefinitions(const DefinitionList& defs, ParsedBlock* block, const std::string& blockName);

}  // namespace brix
