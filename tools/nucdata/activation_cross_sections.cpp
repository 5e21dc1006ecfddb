/*
 * Builds six proton-activation pathway records from tabulated reference points, turns them into
 * element cross sections and two-column table text, and reads tables back. makePathways fills the
 * records, and activationPathways keeps them in a function-local static. activationCrossSection
 * fits a monotone spline through a record's points, clamps negative values to zero and scales by
 * abundance. activationTableText samples that function on a half-MeV grid. readActivationTable and
 * resampleActivationTable wrap the package's reader and resampler, converting between point pairs
 * and parallel arrays.
 */
#include "activation_cross_sections.h"

#include "float_text.h"
#include "monotone_spline.h"
#include "natural_elements.h"
#include "physics/cross_section_table.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace brix::nucdata {

namespace {

// Returns the natural mole fraction of one isotope of element Z; a mass number absent from that
// element's composition throws std::logic_error instead of yielding a zero abundance.
double abundanceOf(int Z, int massNumber) {
  for (const auto& i : elementByZ(Z).isotopes)
    if (i.massNumber == massNumber) return i.abundance;
  throw std::logic_error("isotope not in the natural composition");
}

// Each pathway's first point sits at its threshold with zero cross section, so the spline starts
// from 0 exactly where activationCrossSection stops returning 0.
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
  // Both nitrogen pathways use the same 14N abundance, since they share one target nuclide.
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

}  // namespace

// The static is built on the first call only; later calls return the same vector, so references to
// its elements stay valid.
const std::vector<ActivationPathway>& activationPathways() {
  static const std::vector<ActivationPathway> p = makePathways();
  return p;
}

// For example, the carbon pathway gives "cs_C_C11.txt"; two pathways with the same element and
// isotope would get the same name.
std::string activationTableName(const ActivationPathway& p) { return "cs_" + p.element + "_" + p.isotope + ".txt"; }

std::string activationRepositoryEntry(const ActivationPathway& p) {
  return "data/activation/Geant4.10.06.03/BIC/" + activationTableName(p);
}

// Energies at or below the threshold return 0 without fitting. Otherwise the spline is rebuilt
// from the points on every call. For example, the 12C pathway at 25 MeV hits the point value 91
// mb, which is then multiplied by the 12C abundance.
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
  // The first grid energy is the first half-MeV step above the threshold: a threshold of 20.28
  // gives floor(41.56) / 2 = 20.5. The line written before the loop pins the zero at the threshold
  // itself.
  for (double E = std::floor(2 * p.threshold + 1) / 2; E <= 300.0; E += 0.5) {
    if (E <= p.threshold) continue;
    s += floatText(static_cast<float>(E)) + " " + floatText(roundTo6(activationCrossSection(p, E))) + "\n";
  }
  return s;
}

// Only CSFormatException is translated into std::runtime_error, with the table name appended; any
// other exception from the reader passes through unchanged.
std::vector<std::pair<float, float>> readActivationTable(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  CrossSectionPoints t;
  try {
    t = readCrossSectionTable(in, name);
  } catch (const CSFormatException& e) {
    throw std::runtime_error(e.message + " (" + name + ")");
  }
  std::vector<std::pair<float, float>> pts;
  // Zips the reader's parallel energy and cross-section arrays into pairs, indexed by the energy
  // count.
  for (std::size_t i = 0; i < t.energies.size(); ++i) pts.push_back({t.energies[i], t.crossSections[i]});
  return pts;
}

// Splits the pairs back into parallel arrays, because the package resampler takes separate energy
// and cross-section vectors.
std::vector<float> resampleActivationTable(const std::vector<std::pair<float, float>>& pts, int n, float Emin,
                                           float Emax) {
  std::vector<float> energies, crossSections;
  for (auto [e, s] : pts) {
    energies.push_back(e);
    crossSections.push_back(s);
  }
  return resampleCrossSectionTable(energies, crossSections, n, Emin, Emax);
}

}  // namespace brix::nucdata
