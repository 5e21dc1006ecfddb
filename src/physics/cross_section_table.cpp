#include "physics/cross_section_table.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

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

}  // namespace

CrossSectionPoints readCrossSectionTable(std::istream& text, const std::string& name) {
  auto fail = [&](const char* msg) { throw CSFormatException(msg, name); };
  CrossSectionPoints t;
  std::vector<float>& energies = t.energies;
  std::vector<float>& crossSections = t.crossSections;

  std::string line;
  std::getline(text, line);
  const std::vector<std::string> first = tokens(line);
  bool firstIsInt = false;
  long N = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    float v;
    if (i == 0 && !readInt(first[0], firstIsInt, N)) fail("Encountered non numerical value");
    if (!readFloat(first[i], true, v)) fail("Encountered non numerical value");
  }

  if (first.size() == 2) {
    float e, s;
    readFloat(first[0], true, e);
    readFloat(first[1], true, s);
    energies.push_back(e);
    crossSections.push_back(s);
    while (std::getline(text, line)) {
      const std::vector<std::string> tok = tokens(line);
      if (tok.size() < 2) break;
      if (!readFloat(tok[0], false, e) || !readFloat(tok[1], false, s))
        fail("Encountered non numerical value");
      if (e <= energies.back()) fail("Energies must be ordered");
      energies.push_back(e);
      crossSections.push_back(s);
    }
    if (energies.size() < 2) fail("CS file needs more than 2 points");
  } else if (first.size() == 3) {
    if (!firstIsInt) fail("For LUT format first value must be an integer");
    float Emin, Emax;
    readFloat(first[1], true, Emin);
    readFloat(first[2], true, Emax);
    if (N < 2) fail("CS file needs more than 2 points");
    if (Emin > Emax) fail("Emax must be greater than Emin");
    int i = 0;
    while (std::getline(text, line)) {
      const std::vector<std::string> tok = tokens(line);
      if (tok.empty()) break;
      float s;
      if (!readFloat(tok[0], false, s)) fail("Encountered non numerical value");
      const float e = (Emax - Emin) * static_cast<float>(i) / static_cast<float>(N - 1) + Emin;
      energies.push_back(e);
      crossSections.push_back(s);
      ++i;
    }
    if (i != N) fail("Inconsistent number of points in file");
  } else {
    fail("Unknown format for CS file");
  }

  double sum = 0;
  for (std::size_t i = 0; i < energies.size(); ++i) {
    if (energies[i] < 0) fail("Energies must be positive");
    if (crossSections[i] < 0) fail("Cross sections must be positive");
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
