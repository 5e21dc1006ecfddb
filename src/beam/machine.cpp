// Machine energy table: rows, the plain machine file and the nearest-row look-ups.
//
// The look-ups search the whole table, last row included: a depth or energy between the last two rows is
// answered by one of them, never refused or clamped to the second-to-last row.
#include "beam/machine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>

#include "core/fatal_error.h"

namespace brix {

Machine machine;

namespace {

// Row nearest x in a rising column (a tie goes to the higher row); -1 for an empty column.
int nearestRow(const std::vector<double>& col, double x) {
  const int n = static_cast<int>(col.size());
  if (n == 0) return -1;
  if (n == 1) return 0;
  int i = 0;
  for (int k = 0; k <= n - 2; ++k)
    if (col[static_cast<std::size_t>(k)] < x) i = k;
  const double below = x - col[static_cast<std::size_t>(i)];
  const double above = col[static_cast<std::size_t>(i) + 1] - x;
  return above > below ? i : i + 1;
}

}  // namespace

void Machine::add(double e, double fwhm, double bp, double eu, bool verbose) {
  E.push_back(e);
  BP.push_back(bp);
  FWHMiso.push_back(fwhm);
  Eu.push_back(eu);
  if (verbose) std::printf("\t%4d\t%8g\t%8g\t%6.2f\t%6.3f\n", size(), e, eu, bp, fwhm);
}

void Machine::loadFromFile(const char* path) {
  if (std::string(path) == "none") return;
  std::cout << "Building Machine from file: " << path << "\n";
  std::ifstream in(path);
  if (!in) {
    std::cout << "Error: machine file not found: " << path << std::endl;
    haltWithError();
  }
  in.ignore(4096, '\n');  // header line
  const std::size_t first = E.size();
  if (in.good()) {
    int row = 0;
    double e = 0, bp = 0, fwhm = 0;
    while (in >> row >> e >> bp >> fwhm) add(e, fwhm, bp, e, false);
  }
  std::cout.precision(6);
  // Depth and width are given in mm; only the rows of this file are converted, so rows added before keep
  // their centimetres.
  for (std::size_t i = first; i < E.size(); ++i) {
    BP[i] /= 10;
    FWHMiso[i] /= 10;
    std::cout << "\t" << i + 1 << " " << E[i] << " " << BP[i] << " " << FWHMiso[i] << "\n";
  }
  std::cout << "\n";
}

int Machine::getBPidx(double depth) const {
  const int n = size();
  if (n == 0 || depth < BP.front() || depth > BP.back()) return -1;
  for (int i = 0; i < n; ++i)
    if (BP[static_cast<std::size_t>(i)] >= depth) return i;
  return -1;
}

int Machine::getNearestBPidx(double depth) const {
  const int n = size();
  if (n == 0 || depth < BP.front() || depth > BP.back()) return -1;
  return nearestRow(BP, depth);
}

int Machine::getEidx(double energy) const { return nearestRow(E, energy); }

int Machine::getEuidx(double energyPerNucleon) const { return nearestRow(Eu, energyPerNucleon); }

}  // namespace brix
