/*
 * Builds the seven 2GR tables by fitting every grid cell's Molière distribution, and moves them to
 * and from text files. buildMcsTables hands whole energy columns to worker threads.
 * computeMcsColumn walks each column from the thickest row down, and each fit in chi_c units seeds
 * the next thinner cell. computeMcsCell checks each fit against the acceptance limits and rescales
 * it to radians. Every table is stored row-major at index j * kEnergyBins + i, an order that
 * mcsTableText and parseMcsTable share, and both file functions follow the kMcsTableNames order.
 */
#include "mcs_tables.h"
#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brix::mcs_gen {

const std::array<const char*, 7> kMcsTableNames = {"w1_2GR.txt", "sigma_c_2GR.txt", "w2_2GR.txt",
                                                   "sigma_t_2GR.txt", "w3_2GR.txt", "b_2GR.txt", "m_2GR.txt"};

// Example: i = 0 gives 1 MeV, i = 47 gives 236 MeV.
double gridEnergy(int i) { return 1.0 + 5.0 * i; }

// Example: j = 0 gives 1e-4, j = 20 gives 1e-2 and j = 50 gives 10 g/cm2.
double gridThickness(int j) { return std::pow(10.0, -4.0 + 0.1 * j); }

std::vector<double> fitAngles() {
  std::vector<double> x(80);
  // Geometric spacing with ratio 15000^(1/79) per step, so x[0] = 0.01 and x[79] = 150 exactly.
  for (int i = 0; i < 80; ++i) x[i] = 0.01 * std::pow(150.0 / 0.01, i / 79.0);
  return x;
}

McsCell computeMcsCell(double kineticEnergy, double thickness, const TwoGaussianRutherford* start) {
  McsCell cell;
  cell.layer = waterLayer(kineticEnergy, thickness);
  const std::vector<double> x = fitAngles();
  const std::vector<double> c = moliereDistribution(cell.layer, x);
  // Leave out the unscattered fraction at theta = 0 (a few per cent in the thinnest, fastest cells).
  cell.fitInChiC = fitTwoGaussianRutherford(x, c, std::exp(-cell.layer.omega) + 0.003, start);
  const TgrFit& f = cell.fitInChiC;
  // Example: a layer with Omega = 5 is judged against 0.015 and 0.20 instead of 0.005 and 0.08.
  const bool few = cell.layer.omega < kFewCollisions;
  const double coreLimit = few ? kMaxCoreErrorFewCollisions : kMaxCoreError;
  const double tailLimit = few ? kMaxTailErrorFewCollisions : kMaxTailError;
  // Written as a negated conjunction so that a NaN error also fails the check.
  if (!(f.maxCoreError <= coreLimit && f.maxTailError <= tailLimit)) {
    char msg[200];
    std::snprintf(msg, sizeof msg, "2GR fit at T = %g MeV, t = %g g/cm2 misses Moliere: core %.3g, tail %.3g",
                  kineticEnergy, thickness, f.maxCoreError, f.maxTailError);
    throw std::runtime_error(msg);
  }
  // The fit is in units of chi_c, so the widths scale by chi_c and b, an angle squared, by
  // chi_c^2. Weights and m are dimensionless and stay as fitted.
  const double chiC = cell.layer.chiC;
  cell.params = f.params;
  cell.params.sigmaC *= chiC;
  cell.params.sigmaT *= chiC;
  cell.params.b *= chiC * chiC;
  return cell;
}

std::vector<McsCell> computeMcsColumn(int i) {
  std::vector<McsCell> column(kThicknessBins);
  for (int j = kThicknessBins - 1; j >= 0; --j) {
    // The seed is the neighbour's unscaled fit, which is in the same chi_c units as the new fit.
    // The top row j = 50 has no seed.
    const TwoGaussianRutherford* start = j + 1 < kThicknessBins ? &column[j + 1].fitInChiC.params : nullptr;
    column[j] = computeMcsCell(gridEnergy(i), gridThickness(j), start);
  }
  return column;
}

McsTables buildMcsTables(unsigned threads) {
  McsTables t;
  // Each table is sized before the threads start, so workers only write existing slots.
  for (auto& v : t.values) v.assign(kCells, 0.0);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::mutex lock;
  std::string firstError;
  auto worker = [&](unsigned id) {
    // Round-robin over columns. With 4 threads, worker 1 takes i = 1, 5, 9, …, 45, so each slot j
    // * 48 + i is written by exactly one thread and values needs no lock.
    for (int i = static_cast<int>(id); i < kEnergyBins; i += static_cast<int>(threads)) {
      try {
        const std::vector<McsCell> column = computeMcsColumn(i);
        for (int j = 0; j < kThicknessBins; ++j) {
          const TwoGaussianRutherford& p = column[j].params;
          const double v[7] = {p.w1, p.sigmaC, p.w2, p.sigmaT, p.a, p.b, p.m};
          for (int k = 0; k < 7; ++k) t.values[k][j * kEnergyBins + i] = v[k];
        }
      } catch (const std::exception& e) {
        // Only the first message is kept. This worker then drops its remaining columns while the
        // others run on, and the message is rethrown after all threads have joined.
        std::lock_guard<std::mutex> g(lock);
        if (firstError.empty()) firstError = e.what();
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned id = 0; id < threads; ++id) pool.emplace_back(worker, id);
  for (auto& th : pool) th.join();
  if (!firstError.empty()) throw std::runtime_error(firstError);
  return t;
}

std::string mcsTableText(const std::vector<double>& table) {
  // 2448 = 48 energies × 51 thicknesses.
  if (table.size() != static_cast<std::size_t>(kCells)) throw std::invalid_argument("MCS table needs 2448 values");
  std::string s;
  char buf[40];
  for (int j = 0; j < kThicknessBins; ++j) {
    for (int i = 0; i < kEnergyBins; ++i) {
      // Seven significant digits per value.
      std::snprintf(buf, sizeof buf, "%.7g", table[j * kEnergyBins + i]);
      s += buf;
      // Values in a row are separated by spaces, and the last one ends the line.
      s += i + 1 < kEnergyBins ? " " : "\n";
    }
  }
  return s;
}

std::vector<double> parseMcsTable(const std::string& text, const std::string& what) {
  std::vector<double> v;
  v.reserve(kCells);
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (true) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p >= end) break;
    char* stop = nullptr;
    // errno is reset so that an ERANGE left by an earlier call cannot reject this value.
    errno = 0;
    const double x = std::strtod(p, &stop);
    // Rejects text that does not convert, results out of range, and the infinities and NaNs that
    // strtod accepts.
    if (stop == p || errno == ERANGE || !std::isfinite(x)) {
      throw std::runtime_error(what + ": value " + std::to_string(v.size() + 1) + " is not a finite number");
    }
    v.push_back(x);
    p = stop;
  }
  // Any count other than 2448 is rejected, including extra trailing values.
  if (v.size() != static_cast<std::size_t>(kCells)) {
    throw std::runtime_error(what + ": " + std::to_string(v.size()) + " values, expected 2448 (51 rows of 48)");
  }
  return v;
}

void writeMcsTables(const std::string& directory, const McsTables& tables) {
  for (int k = 0; k < 7; ++k) {
    const std::string path = directory + "/" + kMcsTableNames[k];
    // An empty string from writeFileWhole means success.
    if (const std::string error = writeFileWhole(path, mcsTableText(tables.values[k])); !error.empty())
      throw std::runtime_error("cannot write '" + path + "': " + error);
  }
}

McsTables readMcsTables(const std::string& directory) {
  McsTables t;
  for (int k = 0; k < 7; ++k) {
    const std::string path = directory + "/" + kMcsTableNames[k];
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open '" + path + "'");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    t.values[k] = parseMcsTable(text, path);
  }
  return t;
}

}  // namespace brix::mcs_gen
