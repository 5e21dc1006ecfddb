/*
 * Checks float or double voxel maps for NaN or inf, skipping masked-out voxels, and records each
 * offending map in a process-wide list. guardMapValues is the path: scan, then build a text naming
 * the count and the first bad voxel as x,y,z, then record it. recordNonFiniteMap prints at once
 * and appends under a mutex; everyWrittenMapFinite reads the list at the end and reports all
 * faults together, returning false when any was recorded.
 */
#include "core/finite_maps.h"

#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>

#include "core/colors.h"

namespace brix {

namespace {

std::mutex faultLock;
// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
std::vector<std::string>& faults() {
  static std::vector<std::string> list;
  return list;
}

template <typename T>
NonFiniteScan scanValues(const T* values, uint64_t voxels, int channels, const uint32_t* mask) {
  NonFiniteScan s;
  if (values == nullptr) return s;
  // A channel count below 1 counts as one; channels are interleaved, so with 3 channels voxel 2
  // starts at value 6.
  const uint64_t nc = channels < 1 ? 1 : uint64_t(channels);
  for (uint64_t v = 0; v < voxels; ++v) {
    // A masked-out voxel is skipped even when its values are not finite.
    if (mask != nullptr && mask[v] == kMaskedOutVoxel) continue;
    const T* p = values + v * nc;
    bool bad = false;
    // Voxels are counted, not values: a voxel with NaN in two channels adds one.
    for (uint64_t c = 0; c < nc; ++c) bad |= !std::isfinite(p[c]);
    if (!bad) continue;
    // firstVoxel is set only at the first bad voxel, so it stays the lowest index.
    if (s.voxels == 0) s.firstVoxel = v;
    ++s.voxels;
  }
  return s;
}

}  // namespace

NonFiniteScan scanNonFinite(const float* values, uint64_t voxels, int channels, const uint32_t* mask) {
  return scanValues(values, voxels, channels, mask);
}

NonFiniteScan scanNonFinite(const double* values, uint64_t voxels, int channels, const uint32_t* mask) {
  return scanValues(values, voxels, channels, mask);
}

i3d voxelIndexOf(uint64_t v, i3d dims) {
  // Zero or negative sizes count as 1, so the divisions never divide by zero. For dims 4x3 and v =
  // 17: x = 17 % 4 = 1, y = (17 / 4) % 3 = 1, z = 17 / 12 = 1.
  const uint64_t nx = dims.x > 0 ? uint64_t(dims.x) : 1, ny = dims.y > 0 ? uint64_t(dims.y) : 1;
  return i3d{int32_t(v % nx), int32_t((v / nx) % ny), int32_t(v / (nx * ny))};
}

std::string nonFiniteMapText(const std::string& name, const NonFiniteScan& scan, i3d dims) {
  const i3d f = voxelIndexOf(scan.firstVoxel, dims);
  std::ostringstream t;
  t << "the map " << name << " holds non-finite values (NaN or inf) in " << scan.voxels
    << (scan.voxels == 1 ? " voxel" : " voxels") << ", the first at voxel [" << f.x << "," << f.y << ","
    << f.z << "]";
  return t.str();
}

namespace {

template <typename T>
bool guardValues(const std::string& name, const T* values, i3d dims, int channels, const uint32_t* mask) {
  const NonFiniteScan s = scanNonFinite(values, voxelCount(dims), channels, mask);
  // True when every unmasked voxel is finite; otherwise false after the fault is printed and
  // recorded.
  if (s.voxels == 0) return true;
  recordNonFiniteMap(nonFiniteMapText(name, s, dims));
  return false;
}

}  // namespace

bool guardMapValues(const std::string& name, const float* values, i3d dims, int channels,
                    const uint32_t* mask) {
  return guardValues(name, values, dims, channels, mask);
}

bool guardMapValues(const std::string& name, const double* values, i3d dims, int channels,
                    const uint32_t* mask) {
  return guardValues(name, values, dims, channels, mask);
}

void recordNonFiniteMap(const std::string& text) {
  std::cout.flush();
  std::cerr << redcolor << "Error: " << text << " (written as it stands, to help find the fault)"
            << normalcolor << "\n"
            << std::flush;
  // The lock covers only the list, taken after the message is printed.
  std::lock_guard<std::mutex> hold(faultLock);
  faults().push_back(text);
}

std::vector<std::string> nonFiniteMapFaults() {
  std::lock_guard<std::mutex> hold(faultLock);
  return faults();
}

std::vector<std::string> takeNonFiniteMapFaults() {
  std::lock_guard<std::mutex> hold(faultLock);
  std::vector<std::string> out;
  // Swapping under the lock returns the faults and empties the list in one step, so no fault is
  // lost between reading and clearing.
  out.swap(faults());
  return out;
}

bool everyWrittenMapFinite() {
  // A copy made under the lock, so the printing below holds no lock.
  const std::vector<std::string> list = nonFiniteMapFaults();
  if (list.empty()) return true;
  std::cout.flush();
  std::cerr << redcolor << "Error: the run wrote " << list.size() << (list.size() == 1 ? " map" : " maps")
            << " holding values that are not finite:\n";
  for (const std::string& f : list) std::cerr << "\t" << f << "\n";
  std::cerr
      << "This is a fault of the engine or of a value that entered it unchecked; no result of this run can "
         "be trusted."
      << normalcolor << "\n"
      << std::flush;
  return false;
}

}  // namespace brix
