// Known symbols: the names each reading context has asked for, and the report of input names nobody
// asked for, with the nearest known names as suggestions.
//
// A reader of one context opens a scope, reads its names through the getters (each getter registers the
// name it looks up in the top scope), then hands the names found in its input and the names of its scope
// to detectUnknownSymbols, and closes the scope.
#pragma once

#include <string>
#include <vector>

namespace brix {

//! Stack of scopes; each scope lists names in registration order, without repeats or dotted names.
extern std::vector<std::vector<std::string>> knownSymbolsStack;

void pushKnownSymbolsStack();  //!< opens a new, empty scope
void popKnownSymbolsStack();   //!< drops the top scope; nothing on an empty stack
//! Copy of the top scope's names; opens an empty scope first when the stack is empty.
std::vector<std::string> getKnownSymbols();
//! Registers a name in the top scope (opening one if needed) unless it holds a '.' or is already there.
void addKnownSymbol(const std::string& name);

//! Prints on standard output every name that is neither known (blank/tab separated list) nor accepted,
//! with a letter-case hint or up to four nearest known names by the weighted edit distance; returns the
//! number of unrecognised names. Names ending in ".x", ".y", ".z" whose stem is known are recognised.
int detectUnknownSymbols(const std::vector<std::string>& names, const std::string& known,
                         const std::string& accepted);

}  // namespace brix
