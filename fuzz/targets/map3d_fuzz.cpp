// map3d: the header check and the whole read, dense and deflate1, of a file holding the input. A sparse
// (deflate1) file of a few bytes may rightly declare a grid of many gigabytes, which the reader then
// allocates; such grids are read only up to the fuzz limit of the allocation.
#include <cstddef>
#include <cstdint>

#include "formats/map3d.h"
#include "fuzz_support.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::writeScratchFile("volume.map3d", {reinterpret_cast<const char*>(data), size});
  fuzz::refusalIsFine([&] {
    StructMap3d m{};
    if (loadHeader(path.c_str(), m) == map3dOK && !fuzz::fitsAllocationLimit(m)) return;
    StructMap3d v{};
    if (map3d_read(path.c_str(), v) == map3dOK) delete[] static_cast<char*>(v.data);
  });
  return 0;
}
