/*
 * Turns floats into the shortest decimal text that reads back to the same float, builds C++ float
 * literals from that text, rounds doubles to six significant digits, and reads or writes whole
 * text files. floatLiteral builds on floatText, and the file helpers report failure as
 * std::runtime_error naming the path.
 */
#include "float_text.h"
#include "core/atomic_file.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brix::nucdata {

std::string floatText(float v) {
  char buf[64];
  // Without a format argument, to_chars gives the shortest text that round-trips, and the result
  // ends at res.ptr.
  auto res = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, res.ptr);
}

float roundTo6(double v) {
  char buf[64];
  // For example, 441.4853 prints as "441.485" and then reads back as the float nearest 441.485.
  std::snprintf(buf, sizeof(buf), "%.6g", v);
  return std::strtof(buf, nullptr);
}

std::string floatLiteral(float v) {
  std::string s = floatText(v);
  // Text with neither a point nor an exponent, such as "0", gains ".0" so that it becomes "0.0f".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  else if (s.find('.') == std::string::npos) {
    // "1e-05" is a valid float literal once suffixed; keep it as is.
  }
  return s + "f";
}

void writeTextFile(const std::string& path, const std::string& text) {
  // writeFileWhole returns an empty string on success and an error message otherwise.
  if (const std::string error = writeFileWhole(path, text); !error.empty())
    throw std::runtime_error("cannot write '" + path + "': " + error);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open '" + path + "' for reading");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace brix::nucdata
