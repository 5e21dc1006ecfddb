#include "activation_cross_sections.h"

#include "float_text.h"
#include "monotone_spline.h"
#include "natural_elements.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace brix::nucdata {

namespace {

double abundanceOf(int Z, int massNumber) {
  for (const auto& i : elementByZ(Z).isotopes)
    if (i.massNumber == massNumber) return i.abundance;
  throw std::logic_error("isotope not in the natural composition");
}

std::vector<ActivationPathway> makePathways() {
  std::vector<ActivationPathway> p;
  // Thresholds E = -Q (1 + m_p / M_target) from the ground-state Q values (mass excesses of the 2016 atomic
  // mass evaluation): -18.72, -2.92, -8.33 ((p,d)), -25.88, -5.22 and -15.66 MeV. 16O -> 15O starts at the
  // (p,pn) threshold of 16.65 MeV, where the published excitation function begins; the weak (p,d) pick-up
  // channel, open from 14.29 MeV, is left out below it.
  p.push_back({"C", 6, "C11", "12C(p,pn)11C", abundanceOf(6, 12), 20.28,
               {{20.28, 0}, {21, 20}, {22, 50}, {23, 74}, {24, 87}, {25, 91}, {27, 90}, {30, 87}, {35, 81},
                {40, 76}, {50, 69}, {60, 64}, {80, 58}, {100, 54}, {150, 48}, {200, 44}, {250, 41}, {300, 39}},
               "IAEA recommended monitor cross section natC(p,x)11C (IAEA-TECDOC-1211, 2001; Hermanne et al., "
               "Nucl. Data Sheets 148 (2018) 338); Measday, Nucl. Phys. 78 (1966) 476 above 50 MeV"});
  p.push_back({"N", 7, "C11", "14N(p,a)11C", abundanceOf(7, 14), 3.13,
               {{3.13, 0}, {4, 30}, {5, 110}, {6, 200}, {7, 240}, {7.5, 250}, {8, 247}, {9, 228}, {10, 200},
                {12, 145}, {14, 105}, {16, 78}, {20, 48}, {25, 32}, {30, 24}, {40, 17}, {60, 13}, {100, 11},
                {200, 10}, {300, 9.5}},
               "IAEA recommended 14N(p,a)11C (IAEA-TECDOC-1211, 2001); spallation plateau after Valentin, "
               "Nucl. Phys. 62 (1965) 81"});
  p.push_back({"N", 7, "N13", "14N(p,d+pn)13N", abundanceOf(7, 14), 8.93,
               {{8.93, 0}, {10, 2}, {12, 6}, {15, 10}, {20, 12}, {25, 12}, {30, 11}, {40, 9.5}, {60, 8},
                {100, 7}, {200, 6}, {300, 5.5}},
               "sparse measurements compiled in EXFOR (approximate)"});
  p.push_back({"O", 8, "C11", "16O(p,x)11C", abundanceOf(8, 16), 27.5,
               {{27.5, 0}, {30, 1.5}, {35, 4}, {40, 6}, {50, 8.5}, {60, 9.8}, {80, 10.8}, {100, 11}, {150, 10.8},
                {200, 10.4}, {300, 10}},
               "Valentin, Nucl. Phys. 62 (1965) 81; Albouy et al., Phys. Lett. 2 (1962) 306"});
  p.push_back({"O", 8, "N13", "16O(p,a)13N", abundanceOf(8, 16), 5.54,
               {{5.54, 0}, {6, 10}, {7, 45}, {7.5, 58}, {8, 60}, {9, 50}, {10, 38}, {12, 22}, {15, 13}, {20, 9},
                {25, 8}, {30, 7.5}, {50, 7}, {100, 6.5}, {200, 6}, {300, 5.8}},
               "Sajjad, Lambrecht and Wolf, Radiochim. Acta 38 (1985) 57; IAEA-TECDOC-1211 (approximate)"});
  p.push_back({"O", 8, "O15", "16O(p,pn)15O", abundanceOf(8, 16), 16.65,
               {{16.65, 0}, {18, 20}, {20, 35}, {22, 46}, {25, 56}, {28, 60}, {32, 60}, {40, 56},
                {50, 51}, {70, 46}, {100, 42}, {150, 40}, {200, 38}, {300, 36}},
               "Kitwanga et al., Phys. Rev. C 42 (1990) 748 (to 30 MeV); Valentin, Nucl. Phys. 62 (1965) 81"});
  return p;
}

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

[[noreturn]] void formatError(const std::string& msg, const std::string& name) {
  throw std::runtime_error(msg + " (" + name + ")");
}

float number(const std::string& tok, const std::string& name) {
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(tok.c_str(), &end);
  // "nan" and "inf" read as numbers but order nothing: a table must hold finite values.
  if (end == tok.c_str() || errno == ERANGE || !std::isfinite(v))
    formatError("Encountered non numerical value", name);
  return v;
}

}  // namespace

const std::vector<ActivationPathway>& activationPathways() {
  static const std::vector<ActivationPathway> p = makePathways();
  return p;
}

std::string activationTableName(const ActivationPathway& p) { return "cs_" + p.element + "_" + p.isotope + ".txt"; }

std::string activationRepositoryEntry(const ActivationPathway& p) {
  return "data/activation/Geant4.10.06.03/BIC/" + activationTableName(p);
}

double activationCrossSection(const ActivationPathway& p, double E) {
  if (E <= p.threshold) return 0.0;
  std::vector<double> x, y;
  for (auto [e, s] : p.points) {
    x.push_back(e);
    y.push_back(s);
  }
  const MonotoneSpline spline(x, y);
  return std::max(0.0, spline(E)) * p.abundance;
}

std::string activationTableText(const ActivationPathway& p) {
  std::string s = floatText(static_cast<float>(p.threshold)) + " 0\n";
  for (double E = std::floor(2 * p.threshold + 1) / 2; E <= 300.0; E += 0.5) {
    if (E <= p.threshold) continue;
    s += floatText(static_cast<float>(E)) + " " + floatText(roundTo6(activationCrossSection(p, E))) + "\n";
  }
  return s;
}

std::vector<std::pair<float, float>> readActivationTable(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::pair<float, float>> pts;
  if (!std::getline(in, line)) formatError("Unknown format for CS file", name);
  auto first = tokens(line);
  if (!first.empty()) {
    // The first token must also begin with an integer.
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(first[0].c_str(), &end, 10);
    (void)v;
    if (end == first[0].c_str() || errno == ERANGE) formatError("Encountered non numerical value", name);
  }
  for (const auto& t : first) number(t, name);
  if (first.size() == 2) {
    pts.push_back({number(first[0], name), number(first[1], name)});
    while (std::getline(in, line)) {
      auto t = tokens(line);
      if (t.size() < 2) break;
      float e = number(t[0], name), s = number(t[1], name);
      if (e <= pts.back().first) formatError("Energies must be ordered", name);
      pts.push_back({e, s});
    }
    if (pts.size() < 2) formatError("CS file needs more than 2 points", name);
  } else if (first.size() == 3) {
    char* end = nullptr;
    long n = std::strtol(first[0].c_str(), &end, 10);
    if (*end != '\0') formatError("For LUT format first value must be an integer", name);
    float emin = number(first[1], name), emax = number(first[2], name);
    if (n < 2) formatError("CS file needs more than 2 points", name);
    if (emin > emax) formatError("Emax must be greater than Emin", name);
    std::vector<float> values;
    while (std::getline(in, line)) {
      auto t = tokens(line);
      if (t.empty()) break;
      values.push_back(number(t[0], name));
    }
    if (static_cast<long>(values.size()) != n) formatError("Inconsistent number of points in file", name);
    for (long i = 0; i < n; ++i) pts.push_back({(emax - emin) * i / (n - 1) + emin, values[i]});
  } else {
    formatError("Unknown format for CS file", name);
  }
  double sum = 0;
  for (auto [e, s] : pts) {
    if (e < 0) formatError("Energies must be positive", name);
    if (s < 0) formatError("Cross sections must be positive", name);
    sum += s;
  }
  if (!(sum > 0)) formatError("No non-zero cross sections found", name);
  return pts;
}

std::vector<float> resampleActivationTable(const std::vector<std::pair<float, float>>& pts, int n, float Emin,
                                           float Emax) {
  std::vector<float> out(n);
  for (int j = 0; j < n; ++j) {
    float E = (j * (Emax - Emin)) / (n - 1) + Emin;
    if (!(E >= pts.front().first)) {
      out[j] = 0.0f;
    } else if (E >= pts.back().first) {
      out[j] = pts.back().second;
    } else {
      // The interval [E(k-1), E(k)) holding E; an energy on the first point reads that point's value.
      size_t k = 1;
      while (k + 1 < pts.size() && !(E < pts[k].first)) ++k;
      out[j] = (E - pts[k - 1].first) * (pts[k].second - pts[k - 1].second) / (pts[k].first - pts[k - 1].first) +
               pts[k - 1].second;
    }
  }
  return out;
}

}  // namespace brix::nucdata
