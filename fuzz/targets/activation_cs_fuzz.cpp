// The engine's activation cross-section tables (two-column or uniform-grid form): read as a user file and
// as a repository text, then resampled onto the grids the activation package uses.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "physics/cross_section_loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

namespace {

void resample(const brix::CrossSectionLoader& table) {
  // A table the reader takes holds cross sections from 0 to the largest a production pathway may have.
  for (float s : table.crossSections)
    if (!(s >= 0 && s <= brix::kMaxActivationCrossSection)) __builtin_trap();
  struct Grid { int n; float Emin, Emax; };
  for (const Grid& g : {Grid{301, 0.0f, 300.0f}, Grid{2, 14.0f, 14.5f}, Grid{1000, 1e-3f, 1e4f}})
    for (bool extrapolate : {true, false}) {
      try {
        table.GenerateLinearLUT(g.n, g.Emin, g.Emax, extrapolate);
      } catch (const std::runtime_error&) {
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::istringstream in(text);
    resample(brix::CrossSectionLoader("data/activation/cs_O_O15.txt", in));
  } catch (const brix::CSFormatException&) {
  }
  try {
    resample(brix::CrossSectionLoader(brix::fuzz::writeScratchFile("cs_O_O15.txt", text)));
  } catch (const brix::CSFormatException&) {
  }
  return 0;
}
