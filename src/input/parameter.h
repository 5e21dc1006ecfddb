// One parameter definition of the input language: name, assignment sign, value.
//
// A Parameter checks its own syntax when it is built and keeps the name, the value text and a syntax
// message; a malformed definition never stops the program here, its message is reported by the block
// syntax check. The readers turn the value into a number, a list of numbers or words, or a three-vector.
//
// Value grammar: a single value holds neither '[' nor ']' and obeys the quote rule of
// checkBalancedQuotes(); a list is '[' items separated by ',' ']', one level deep, items neither empty nor
// blank, each obeying the quote rule.
#pragma once

#include <string>
#include <vector>

#include "core/vec3d.h"

namespace brix {

class Parameter {
 public:
  explicit Parameter(const std::string& definition, int lineNumber = -1, int reserved = -1, int hidden = -1);
  explicit Parameter(const char* definition, int lineNumber = -1, int reserved = -1, int hidden = -1);

  //! Fills definition, name, value, status and message from a definition text.
  void initWithString(const std::string& text);
  //! Syntax code of a value text (0 when well formed; 1, 10, 11, 15, 50-62, 150-162 otherwise).
  int checkNestedList(const std::string& value);
  bool good() const { return status >= 0; }

  //! The value as one number; error 0 on success, 1 (after a red failure line) otherwise.
  double getValue(int& error);
  //! The value as list items (a value without brackets is one item). error is written on failure only.
  std::vector<std::string> getTokensFromList(int& error);
  std::vector<std::string> getListOfStrings(int& error) { return getTokensFromList(error); }
  //! The list items as numbers; a non-zero error (also one passed in) gives an empty list.
  std::vector<double> getList(int& error);
  std::vector<float> getListOfFloats(int& error);
  std::vector<int> getListOfInts(int& error);
  //! Exactly three numbers; otherwise (0,0,0) and error 1.
  vec3dRT getVec3dRT(int& error);

  //! One line on standard output: "[line] name = value {message}".
  void info() const;
  static int checkBalancedQuotes(const std::string& text);

  std::string name;        //!< the parameter name
  int status = 0;          //!< 0 well formed, -1 syntax error
  std::string value;       //!< the text right of the assignment sign, as written
  std::string message;     //!< syntax-error text; empty when well formed
  std::string definition;  //!< the whole text handed to the constructor
  int lineNumber = -1;     //!< input line of the definition (-1 outside blocks)
  int reserved = -1;       //!< stored, not read
  bool unparsed = true;    //!< not yet read by a block getter
  int hidden = -1;         //!< non-zero: left out of the block's list of parameter names

  //! The name most recently looked up by any getter; quoted in error messages.
  static std::string& lastSearchedParname;  // the stops name it (core/fatal_error.h)
};

}  // namespace brix
