// The binary CT readers: the map3d grid of one int16 per voxel (into a caller's grid and into the
// program's phantom grid) and the legacy version-0 file, each on a file holding the input. Sparse map3d
// grids are read only up to the fuzz limit of the allocation (see map3d_fuzz.cpp).
#include <cstddef>
#include <cstdint>

#include "core/vec3d.h"
#include "formats/ct_files.h"
#include "formats/map3d.h"
#include "fuzz_support.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeScratchFile("ct.bin", {reinterpret_cast<const char*>(data), size});
  StructMap3d m{};
  const bool readMap3d = loadHeader(path.c_str(), m) != map3dOK || fuzz::fitsAllocationLimit(m);
  if (readMap3d) fuzz::refusalIsFine([&] {
    i3d dims{};
    vec3dRT spacing{}, corner{};
    short* voxels = nullptr;
    readCT_bin_20(path, dims, spacing, corner, &voxels);
    delete[] voxels;
  });
  if (readMap3d) fuzz::refusalIsFine([&] { readCT_bin_10(path); });
  fuzz::refusalIsFine([&] { readCT_bin_00(path); });
  return 0;
}
