/*
 * Accumulates, over repeated runs, the per-voxel count, sum and sum of squares of Edep, and turns
 * them into dose maps. initRepetitionEstimators must run first; scoreRepetitionEstimators then
 * runs once per repetition; saveRepetitionEstimators then writes Dose_sum.m3d and Dose_stdev.m3d
 * and leaves the per-voxel mean in Edep. write_map3d_bin writes any float or double Arr3d,
 * optionally deflated around a sampled background value.
 */
#include "tracking/repetition_estimators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/run_paths.h"
#include "formats/map3d.h"

namespace brix {

// Edep_s0 counts the scored repetitions; Edep_s1 and Edep_s2 hold the per-voxel sums of Edep and
// of its square.
unsigned int Edep_s0 = 0;
Arr3d<double> Edep_s1;
Arr3d<double> Edep_s2;

namespace {

constexpr double kMeVPerGramToGy = 1.602176462e-10;  // 1 MeV/g in J/kg
constexpr int kBackgroundSamples = 200;

template <typename T>
constexpr int map3dType();
template <>
constexpr int map3dType<float>() {
  return 9;  // "float32"
}
template <>
constexpr int map3dType<double>() {
  return 10;  // "float64"
}

// The most frequent of up to 200 values drawn at random positions; 0 when every drawn value occurs once.
template <typename T>
double backgroundValue(const Arr3d<T>& a) {
  const int n = static_cast<int>(std::min<int64_t>(a.N, kBackgroundSamples));
  std::vector<T> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = a.data[static_cast<int64_t>(std::rand()) % a.N];
  std::sort(v.begin(), v.end());
  double best = 0;
  int bestRun = 1;
  // Scans runs of equal values in the sorted sample. For {0,0,0,2,2,5} the runs are 3, 2 and 1, so
  // 0 is returned. A value must occur at least twice to win, and on a tie the smaller value wins.
  for (int i = 0; i < n;) {
    int j = i;
    while (j < n && v[static_cast<std::size_t>(j)] == v[static_cast<std::size_t>(i)]) ++j;
    if (j - i > bestRun) {
      bestRun = j - i;
      best = double(v[static_cast<std::size_t>(i)]);
    }
    i = j;
  }
  return best;
}

void resetSums() {
  // The sums take Edep's shape when Edep holds data, else the three counts of nz; negative counts
  // are clamped to 0.
  const int n0 = Edep.N > 0 ? Edep.nx : nz[0], n1 = Edep.N > 0 ? Edep.ny : nz[1], n2 = Edep.N > 0 ? Edep.nz : nz[2];
  Edep_s1.resize(std::max(n0, 0), std::max(n1, 0), std::max(n2, 0));
  Edep_s2.resize(std::max(n0, 0), std::max(n1, 0), std::max(n2, 0));
  std::fill(Edep_s1.data, Edep_s1.data + Edep_s1.N, 0.0);
  std::fill(Edep_s2.data, Edep_s2.data + Edep_s2.N, 0.0);
}

void writeOrStop(const std::string& path, Arr3d<float>& a, const float spacing[3], const float origin[3]) {
  if (write_map3d_bin<float>(path, a, spacing, origin) == 0) return;
  std::cerr << redcolor << "could not write " << path << normalcolor << "\n" << std::flush;
  haltWithError();
}

}  // namespace

template <typename T>
int write_map3d_bin(const std::string& path, Arr3d<T>& a, const float spacing[3], const float origin[3]) {
  StructMap3d m;
  const int rc = attachMap3d(m, a.nx, a.ny, a.nz, 1, spacing, origin, map3dType<T>(), a.data);
  // Returns 2 when the map cannot be attached; otherwise returns the writer's code, which
  // writeOrStop treats as success only when it is 0.
  if (rc != 0) return 2;
  guardMapValues(path, a.data, i3d{a.nx, a.ny, a.nz}, 1, nullptr);
  if (lMap3d_deflate) return map3d_write_Deflate1(path.c_str(), m, backgroundValue(a));
  return map3d_write(path.c_str(), m);
}
template int write_map3d_bin<float>(const std::string&, Arr3d<float>&, const float[3], const float[3]);
template int write_map3d_bin<double>(const std::string&, Arr3d<double>&, const float[3], const float[3]);

void initRepetitionEstimators() {
  Edep_s0 = 0;
  // Two doubles per voxel (190 MB on a 12-million-voxel grid): sized at the first repetition scored.
  Edep_s1.resize(0, 0, 0);
  Edep_s2.resize(0, 0, 0);
}

void scoreRepetitionEstimators() {
  // The sums are sized and zeroed at the first repetition, and again whenever Edep's size changes.
  if (Edep_s1.N != Edep.N) resetSums();
  ++Edep_s0;
  for (int64_t i = 0; i < Edep.N; ++i) {
    Edep_s1.data[i] += Edep.data[i];
    Edep_s2.data[i] += Edep.data[i] * Edep.data[i];
  }
}

void saveRepetitionEstimators() {
  // At least two repetitions are needed, since the deviation divides by n - 1.
  if (Edep_s0 <= 1) return;
  const int64_t N = Edep_s1.N;
  if (N == 0 || rho.N != N) return;  // no phantom grid to turn the sums into dose
  const double n = Edep_s0;
  const float f = static_cast<float>(kMeVPerGramToGy / double(hs[0] * hs[1] * hs[2]));
  // Dose [Gy] of a deposit [MeV] in voxel i; a voxel without mass holds no dose.
  auto toDose = [&](double e, int64_t i) { return rho.data[i] > 0 ? static_cast<float>(e / double(rho.data[i] / f)) : 0.f; };
  const float spacing[3] = {hs[0], hs[1], hs[2]};
  // An axis whose array is null gets origin 0.
  const float origin[3] = {x ? x[0] : 0.f, y ? y[0] : 0.f, z ? z[0] : 0.f};

  Arr3d<float> D;
  D.resize(Edep_s1.nx, Edep_s1.ny, Edep_s1.nz);
  for (int64_t i = 0; i < N; ++i) D.data[i] = toDose(Edep_s1.data[i], i);
  writeOrStop(joinPath(outputDir, "Dose_sum.m3d"), D, spacing, origin);

  // Edep is overwritten with the mean only while it still matches the sums' size.
  const bool keepMean = Edep.N == N;
  for (int64_t i = 0; i < N; ++i) {
    const double s1 = Edep_s1.data[i];
    const float mean = static_cast<float>(s1 / n);
    // The sample variance is (s2 - s1²/n) / (n - 1), clamped at 0 against rounding. For deposits 1
    // and 3: s1 = 4, s2 = 10, n = 2, giving (10 - 8) / 1 = 2 and sd ≈ 1.414.
    const float sd = static_cast<float>(std::sqrt(std::max(0.0, (Edep_s2.data[i] - s1 * s1 / n) / (n - 1))));
    if (keepMean) Edep.data[i] = mean;
    D.data[i] = toDose(sd, i);
  }
  writeOrStop(joinPath(outputDir, "Dose_stdev.m3d"), D, spacing, origin);
}

}  // namespace brix
