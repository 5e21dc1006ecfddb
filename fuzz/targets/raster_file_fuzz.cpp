// A raster input: its definition and its particle file (the two parts of the input, separated by
// "\n----\n"); the definition is parsed, the file read into particles and the report written, as the
// set-up does before it stops on a raster.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "beam/raster_input.h"
#include "fuzz_support.h"
#include "materials/particle_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  brix::particleManager.reset();
  brix::particleManager.init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = brix::fuzz::splitParts(data, size, 2);
  const std::string path = brix::fuzz::writeScratchFile("raster.txt", parts.size() > 1 ? parts[1] : "");
  brix::fuzz::refusalIsFine([&] {
    brix::RasterInput r;
    // The file named in the definition is replaced by the scratch file holding the second part.
    r.parseDefinition(std::string(parts[0]) + "; file = " + path);
    r.file = path;
    r.loadRasterFile_txt();
    std::ostringstream report;
    std::streambuf* saved = std::cout.rdbuf(report.rdbuf());
    r.info();
    std::cout.rdbuf(saved);
  });
  return 0;
}
