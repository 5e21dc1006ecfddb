// The scattering tables (two-Gaussian-plus-tail parameters on the 48 x 51 grid), one table text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "mcs/mcs_tables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    brix::mcs_gen::parseMcsTable(std::string(reinterpret_cast<const char*>(data), size), "sigma1_2GR.txt");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
