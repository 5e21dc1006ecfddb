// Text forms of single-precision values shared by every generated table: the host's text tables and the
// GPU engine's built-in arrays print the same decimal for the same float, so both read back the same number.
#pragma once

#include <string>

namespace brix::nucdata {

// Shortest decimal that converts back to exactly this float ("75.5657", "0", "1e-05").
std::string floatText(float v);

// The float nearest to v printed with six significant digits, as a text stream prints it by default.
float roundTo6(double v);

// A C++ float literal for generated sources: floatText with an 'f' suffix and a decimal point where needed.
std::string floatLiteral(float v);

// Writes text to path, replacing the file; throws std::runtime_error naming the path on failure.
void writeTextFile(const std::string& path, const std::string& text);

// Reads a whole file; throws std::runtime_error naming the path when it cannot be read.
std::string readTextFile(const std::string& path);

}  // namespace brix::nucdata
