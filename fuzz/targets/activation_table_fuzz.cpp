// The activation tables (two-column or "N Emin Emax" form), read and resampled as the activation
// scorer does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "activation_cross_sections.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    const auto points =
        brix::nucdata::readActivationTable(std::string(reinterpret_cast<const char*>(data), size), "cs_O_15O.txt");
    brix::nucdata::resampleActivationTable(points, 300, 1.f, 300.f);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
