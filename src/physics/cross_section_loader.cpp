/*
 * Wraps readCrossSectionTable for one activation table. load parses the text, keeps the points and
 * end-of-table lines, and only then marks the object good. GenerateLinearLUT checks the requested
 * range before resampling those points onto a uniform grid. Both constructors go through load, so
 * either may throw.
 */
#include "physics/cross_section_loader.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/verbosity.h"
#include "input/line_readers.h"

namespace brix {

CrossSectionLoader::CrossSectionLoader(const std::string& path) {
  std::ifstream f(path);
  std::string all, line;
  while (f && readTextLine(f, line)) all += line + "\n";
  // Because the text is copied into a fresh string stream, a missing file reaches load as empty
  // text and fails on the format, not on the opening check.
  std::istringstream text(all);
  load(path, text);
}

CrossSectionLoader::CrossSectionLoader(const std::string& path, std::istringstream& text) { load(path, text); }

void CrossSectionLoader::load(const std::string& path, std::istream& text) {
  // Cleared first, so a throw from the reader leaves the object not good even if it held an
  // earlier table.
  lGood = false;
  fileName = path;
  if (text.fail()) throw std::runtime_error("Error opening " + fileName);
  CrossSectionPoints t = readCrossSectionTable(text, fileName);
  energies = std::move(t.energies);
  crossSections = std::move(t.crossSections);
  endLine = t.endLine;
  ignoredRowLine = t.ignoredRowLine;
  lGood = true;
}

std::vector<float> CrossSectionLoader::UniformEnergyGrid(int n, float Emin, float Emax) {
  return uniformEnergyGrid(n, Emin, Emax);
}

std::vector<float> CrossSectionLoader::GenerateLinearLUT(int n, float Emin, float Emax,
                                                         bool extrapolationAllowed) const {
  // A good table holds at least two points, so front() and back() below are defined.
  if (!lGood) throw std::runtime_error("Tried to generate LUT from improperly loaded cross sections");
  if (energies.front() > Emin || Emax > energies.back()) {
    if (!extrapolationAllowed) throw std::runtime_error("Cross sections not defined for required energy range");
    if (Verbose[kVerbosityActivation] >= 3)
      std::cout << "Warning: Cross sections from file: " << fileName << "\n"
                << "will be extrapolated to fit energy range " << std::fixed << std::setprecision(4)
                << std::setw(6) << Emin << " to " << Emax << " MeV" << std::defaultfloat << "\n";
  }
  return resampleCrossSectionTable(energies, crossSections, n, Emin, Emax);
}

}  // namespace brix
