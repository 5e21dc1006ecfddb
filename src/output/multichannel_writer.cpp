/*
 * Writes float32 MetaImage volumes with several values per voxel, and turns a grid of doubles on
 * the voxel grid of the region "Phantom" into map files. write_mhd_vectorized checks the counts,
 * passes the values to guardMapValues, then writes the header and the raw data through an
 * AtomicFile, which only leaves the file in place when commit succeeds.
 * writePhantomGridScorer2map3d_32bit picks its target formats from the path's ending and the run's
 * output switches. It narrows the doubles to float once and hands that buffer to the
 * single-channel MetaImage writer, the map3d writer, or both. The extern "C" function only
 * forwards to it.
 */
#include "output/multichannel_writer.h"

#include <cstdint>
#include <iostream>
#include <type_traits>
#include <vector>

#include "core/atomic_file.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/output_switches.h"
#include "formats/met_element_type.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "output/region_map_files.h"

namespace brix {

namespace {

bool endsWithMhd(const std::string& p) { return p.size() >= 4 && p.compare(p.size() - 4, 4, ".mhd") == 0; }

}  // namespace

template <typename T>
void write_mhd_vectorized(std::string path, const T* data, i3d dims, const Box3D& box, int channels,
                          const std::string& extraHeader) {
  static_assert(std::is_same_v<T, float>, "multi-channel maps are written as float32");
  // The ending is added only when missing: "spec" becomes "spec.mhd", and "spec.mhd" is kept as it
  // is.
  if (!endsWithMhd(path)) path += ".mhd";
  if (dims.x < 1 || dims.y < 1 || dims.z < 1 || channels < 1 || data == nullptr)
    fatalError("cannot write the MetaImage file " + path + ": no values, or voxel or channel counts below 1");
  guardMapValues(path, data, dims, channels, nullptr);
  AtomicFile file(path);
  if (!file.ok()) fatalError("could not create the MetaImage file " + path + ": " + file.error());
  const std::string header = mhdHeaderText(dims, box, dataTypeString<T>(), channels, extraHeader);
  file.stream().write(header.data(), static_cast<std::streamsize>(header.size()));
  // The counts are widened to 64 bits before they are multiplied: 1000*1000*1000 voxels of 4
  // channels is 4e9 values, which is beyond the range of int.
  const uint64_t n = uint64_t(dims.x) * uint64_t(dims.y) * uint64_t(dims.z) * uint64_t(channels);
  file.stream().write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n * sizeof(T)));
  if (!file.commit()) fatalError("could not write the MetaImage file " + path + ": " + file.error());
}

// Only the float instance is compiled here; the static_assert rejects any other element type.
template void write_mhd_vectorized<float>(std::string, const float*, i3d, const Box3D&, int, const std::string&);

void writePhantomGridScorer2map3d_32bit(const double* values, const char* path) {
  const Region* phantom = getRegion(std::string("Phantom"));
  const std::string name = path != nullptr ? path : "";
  if (phantom == nullptr) {
    std::cerr << redcolor << "no region \"Phantom\": the grid " << name << " is not written" << normalcolor << "\n";
    return;
  }
  std::string target;
  // Example cases: "dose.mhd" gives that file and no map3d. "dose" with both switches on gives
  // "dose.mhd" and "dose.m3d". "dose" with both switches off returns below before any buffer is
  // allocated.
  if (endsWithMhd(name)) target = name;
  else if (lOutput_mhd) target = name + ".mhd";
  // A name without an ending follows the map formats of the run: map3d too, or alone.
  const bool map3d = lOutput_m3d && !endsWithMhd(name);
  if (target.empty() && !map3d) return;
  // values must hold at least nx*ny*nz doubles of the Phantom's grid; the loop reads exactly that
  // many.
  const uint64_t n = uint64_t(phantom->nn.x) * uint64_t(phantom->nn.y) * uint64_t(phantom->nn.z);
  std::vector<float> buffer(n);
  for (uint64_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(values[i]);
  if (!target.empty()) write_mhd<float>(target, buffer.data(), phantom->nn, phantom->bbox, nullptr);
  if (map3d) writeRegionMap3d(name + ".m3d", buffer, *phantom, nullptr);
}

}  // namespace brix

extern "C" void phantomGridScorer2map3d_32bit(double* values, const char* path) {
  brix::writePhantomGridScorer2map3d_32bit(values, path);
}
