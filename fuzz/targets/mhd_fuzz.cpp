// MetaImage headers and data: the input is a header, optionally followed by "\n----\n" and the bytes of
// the data file "image.raw" it may name (a LOCAL header carries its data itself).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/mhd_reader.h"
#include "fuzz_support.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitParts(data, size, 2);
  const std::string header = fuzz::writeScratchFile("image.mhd", parts[0]);
  fuzz::writeScratchFile("image.raw", parts.size() > 1 ? parts[1] : std::string_view());
  fuzz::refusalIsFine([&] {
    getMhdDataOffset(header);
    tag_mhd_header h;
    if (read_mhd_header(header, h) != 0) return;
    std::vector<short> s;
    get_mhd_data(h, s);
    std::vector<float> f;
    get_mhd_data(h, f);
  });
  return 0;
}
