// Checks for input that mixes what may not be mixed: a three-vector given both as a list and by
// components, several aliases of one quantity, options that exclude each other, definitions without a
// single assignment sign. Each check prints its own red message on standard error and reports the
// violation; the caller stops the run.
//
// Groups and lists of names are one string, names separated by blanks or tabs; comparisons are exact.
#pragma once

#include <string>
#include <vector>

namespace brix {

//! True (after its message) when a member of group a and a member of group b both occur among the names
//! of the definitions.
bool detectConflictingParams(std::vector<std::string> defs, const std::string& a, const std::string& b);
bool detectConflictingSymbols(const std::vector<std::string>& names, const std::string& a, const std::string& b);
//! True (after its message) when listed names occur two or more times in all.
bool detectXORParams(std::vector<std::string> defs, const std::string& list);
bool detectXORSymbols(const std::vector<std::string>& names, const std::string& list);
//! True (after its message) when two or more different aliases occur among the names.
bool detectMultipleAliases(const std::vector<std::string>& names, const std::string& aliases);
//! 1 (after its message) for the first definition that does not split at '=' into exactly two pieces.
int checkAssignmentSigns(std::vector<std::string> defs);

}  // namespace brix
