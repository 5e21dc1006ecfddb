// The CT reader of MetaImage files: a header, optionally followed by "\n----\n" and the bytes of
// "ct.raw" beside it.
#include <cstddef>
#include <cstdint>

#include "formats/ct_files.h"
#include "fuzz_support.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitParts(data, size, 2);
  const std::string header = fuzz::writeScratchFile("ct.mhd", parts[0]);
  fuzz::writeScratchFile("ct.raw", parts.size() > 1 ? parts[1] : std::string_view());
  fuzz::refusalIsFine([&] {
    i3d dims{};
    Box3D box{};
    short* voxels = nullptr;
    readCT_mhd(header, dims, box, &voxels);
    delete[] voxels;
  });
  return 0;
}
