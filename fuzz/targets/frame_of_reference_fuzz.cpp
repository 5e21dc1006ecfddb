// The frame-of-reference file (one transform instruction a line): read onto the patient transform, which
// starts from the identity for every input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "geometry/affine_transformation.h"
#include "setup/affine_loading.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path =
      brix::fuzz::writeScratchFile("FoR.txt", std::string(reinterpret_cast<const char*>(data), size));
  brix::ctAffineTransformation = brix::AffineTransformation();
  brix::loadFoRTransform(path);
  return 0;
}
