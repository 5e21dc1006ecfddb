// The numeric tables of the ionization-detail database (two header lines, then rows of numbers): read as
// the ionization-detail set-up reads the database and its delta-electron companion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "physics/ionization_detail_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path =
      brix::fuzz::writeScratchFile("BRIXID.db", std::string(reinterpret_cast<const char*>(data), size));
  for (int skip : {0, 2}) brix::loadtxt(path, skip);
  return 0;
}
