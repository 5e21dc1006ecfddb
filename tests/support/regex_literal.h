// Death tests match the error stream with a regular expression; messages full of brackets, dots and
// parentheses are easier to state as plain text.
#pragma once

#include <string>

namespace brixtest {

//! The text as a regular expression that matches exactly that text (every metacharacter escaped).
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace brixtest
