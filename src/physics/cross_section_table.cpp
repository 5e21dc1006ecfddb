#include "physics/cross_section_table.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace brix {

namespace {

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> t;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!cur.empty()) t.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) t.push_back(cur);
  return t;
}

// A number read from the start of the token as strtof reads it; false when the token does not begin with
// a number, or its value does not fit single precision (overflow or underflow) or is not finite ("nan" and
// "inf" read as numbers but order nothing). With whole set, characters after the number make the token
// non-numerical too.
bool readFloat(const std::string& tok, bool whole, float& v) {
  errno = 0;
  char* end = nullptr;
  v = std::strtof(tok.c_str(), &end);
  if (end == tok.c_str() || errno == ERANGE || !std::isfinite(v)) return false;
  return !whole || *end == '\0';
}

// The token read as a decimal int: ok when some digits were read and the value fits; isInt when the
// reading consumed the whole token.
bool readInt(const std::string& tok, bool& isInt, long& v) {
  errno = 0;
  char* end = nullptr;
  v = std::strtol(tok.c_str(), &end, 10);
  if (end == tok.c_str() || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  isInt = *end == '\0';
  return true;
}

// The line without the blanks around it, as a message quotes it.
std::string trimmedLine(const std::string& line) {
  const std::size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return line.substr(b, line.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

CrossSectionPoints readCrossSectionTable(std::istream& text, const std::string& name) {
  int lineNo = 1;  // the line being read
  auto failAt = [&](const char* msg, int at, const std::string& value) {
    throw CSFormatException(msg, name, at, value);
  };
  auto fail = [&](const char* msg) { failAt(msg, 0, ""); };
  CrossSectionPoints t;
  std::vector<float>& energies = t.energies;
  std::vector<float>& crossSections = t.crossSections;
  std::vector<int> lines;  // the line of each point

  std::string line;
  std::getline(text, line);
  const std::vector<std::string> first = tokens(line);
  bool firstIsInt = false;
  long N = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    float v;
    if (i == 0 && !readInt(first[0], firstIsInt, N)) failAt("Encountered non numerical value", 1, first[0]);
    if (!readFloat(first[i], true, v)) failAt("Encountered non numerical value", 1, first[i]);
  }

  if (first.size() == 2) {
    float e, s;
    readFloat(first[0], true, e);
    readFloat(first[1], true, s);
    energies.push_back(e);
    crossSections.push_back(s);
    lines.push_back(1);
    // Each row holds an energy and a cross section; tokens after the second (an uncertainty, a note) are
    // not read. The first line with fewer than two tokens ends the table (an empty line, as a note after
    // the table begins), and whatever follows is not read. A row cut short to one number is no such end:
    // it is refused, as ending the table there would drop the rows after it.
    while (std::getline(text, line)) {
      ++lineNo;
      const std::vector<std::string> tok = tokens(line);
      if (tok.size() == 1 && readFloat(tok[0], false, e))
        failAt("A row holds one number where the table's rows hold two, energy [MeV] and cross section [mb]",
               lineNo, trimmedLine(line));
      if (tok.size() < 2) {
        t.endLine = lineNo;
        break;
      }
      if (!readFloat(tok[0], false, e)) failAt("Encountered non numerical value", lineNo, tok[0]);
      if (!readFloat(tok[1], false, s)) failAt("Encountered non numerical value", lineNo, tok[1]);
      if (e <= energies.back()) failAt("Energies must be ordered", lineNo, tok[0]);
      energies.push_back(e);
      crossSections.push_back(s);
      lines.push_back(lineNo);
    }
    // Lines after the end that read as rows: the writer may have meant them as part of the table.
    while (t.endLine > 0 && t.ignoredRowLine == 0 && std::getline(text, line)) {
      ++lineNo;
      const std::vector<std::string> tok = tokens(line);
      float a, b;
      if (tok.size() >= 2 && readFloat(tok[0], false, a) && readFloat(tok[1], false, b)) t.ignoredRowLine = lineNo;
    }
    if (energies.size() < 2) fail("CS file needs more than 2 points");
  } else if (first.size() == 3) {
    if (!firstIsInt) failAt("For LUT format first value must be an integer", 1, first[0]);
    float Emin, Emax;
    readFloat(first[1], true, Emin);
    readFloat(first[2], true, Emax);
    if (N < 2) failAt("CS file needs more than 2 points", 1, first[0]);
    if (Emin > Emax) failAt("Emax must be greater than Emin", 1, first[2]);
    int i = 0;
    while (std::getline(text, line)) {
      ++lineNo;
      const std::vector<std::string> tok = tokens(line);
      if (tok.empty()) continue;
      // A row of this format holds one cross section [mb], its energy given by the grid of the first line.
      if (tok.size() != 1)
        failAt("A row holds more than the one cross section [mb] of the rows of a table on a uniform grid "
               "(first line: count, first and last energy)",
               lineNo, trimmedLine(line));
      float s;
      if (!readFloat(tok[0], false, s)) failAt("Encountered non numerical value", lineNo, tok[0]);
      const float e = (Emax - Emin) * static_cast<float>(i) / static_cast<float>(N - 1) + Emin;
      energies.push_back(e);
      crossSections.push_back(s);
      lines.push_back(lineNo);
      ++i;
    }
    if (i != N) fail("Inconsistent number of points in file");
  } else {
    fail("Unknown format for CS file");
  }

  double sum = 0;
  auto text_ = [](float v) {
    std::ostringstream o;
    o << v;
    return o.str();
  };
  for (std::size_t i = 0; i < energies.size(); ++i) {
    if (energies[i] < 0) failAt("Energies must be positive", lines[i], text_(energies[i]));
    if (crossSections[i] < 0) failAt("Cross sections must be positive", lines[i], text_(crossSections[i]));
    if (crossSections[i] > kMaxActivationCrossSection)
      failAt("Cross sections must be at most 10000 mb", lines[i], text_(crossSections[i]));
    sum += crossSections[i];
  }
  if (!(sum > 0)) fail("No non-zero cross sections found");
  return t;
}

std::vector<float> uniformEnergyGrid(int n, float Emin, float Emax) {
  std::vector<float> E(static_cast<std::size_t>(n > 0 ? n : 0));
  for (int j = 0; j < n; ++j)
    E[static_cast<std::size_t>(j)] =
        (static_cast<float>(j) * (Emax - Emin)) / static_cast<float>(n - 1) + Emin;
  return E;
}

std::vector<float> resampleCrossSectionTable(const std::vector<float>& energies,
                                             const std::vector<float>& crossSections, int n, float Emin,
                                             float Emax) {
  const std::vector<float> grid = uniformEnergyGrid(n, Emin, Emax);
  std::vector<float> out(grid.size());
  const std::size_t last = energies.size() - 1;
  std::size_t k = 1;
  for (std::size_t j = 0; j < grid.size(); ++j) {
    const float E = grid[j];
    if (E < energies.front()) {
      out[j] = 0.f;  // no extrapolation below the table
    } else if (E >= energies[last]) {
      out[j] = crossSections[last];  // held constant above the table
    } else {
      while (k < last && !(E <= energies[k])) ++k;  // E_(k-1) < E <= E_k, resumed from the last interval
      if (E == energies[k - 1]) {
        out[j] = crossSections[k - 1];  // the first table energy itself
        continue;
      }
      out[j] = (E - energies[k - 1]) * (crossSections[k] - crossSections[k - 1]) /
                   (energies[k] - energies[k - 1]) +
               crossSections[k - 1];
    }
  }
  return out;
}

}  // namespace brix
