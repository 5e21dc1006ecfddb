// The engine's Vavilov table image (header and quantiles): loaded, read at points inside and outside its
// ranges (the host's reading of the table as loaded and the reading of the current table), refined
// five-fold on one thread and read again, as the straggling set-up and the transport do. A table the loader
// takes holds quantiles only, every value finite and never decreasing along u, on the axes the device
// program reads (else the target traps).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/thread_locks.h"
#include "fuzz_support.h"
#include "physics/energy_straggling.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  brix::pthreads_max_num = 1;
  return 0;
}

namespace {

void readAtPoints() {
  for (float kappa : {0.0f, 0.005f, 0.01f, 1.0936f, 10.0f, 1e30f})
    for (float beta2 : {0.0f, 1e-5f, 0.0053876f, 1.0f})
      for (float u : {0.0f, 0.746512f, 1.0f}) {
        brix::Vavilov_lut(kappa, beta2, u);
        brix::vavilovQuantile(kappa, beta2, u);
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string error;
  if (!brix::loadVavilovLUT(data, size, "data/fluc/Vavilov_v01.lut", error)) return 0;
  // The axes the device program reads the table on, and an image it can hold once refined.
  if (std::fabs(brix::kVavilovMin - brix::kVavilovKappaMin) > 1e-6f * brix::kVavilovKappaMin ||
      std::fabs(brix::kVavilovMax - brix::kVavilovKappaMax) > 1e-6f * brix::kVavilovKappaMax ||
      std::fabs(brix::betasqVavilovMin - brix::kVavilovBeta2Min) > 1e-6f * brix::kVavilovBeta2Min ||
      std::fabs(brix::betasqVavilovMax - brix::kVavilovBeta2Max) > 1e-6f * brix::kVavilovBeta2Max ||
      5 * brix::nk - 4 > brix::kVavilovMaxImageSide || 5 * brix::nb - 4 > brix::kVavilovMaxImageSide ||
      brix::ncdf > brix::kVavilovMaxImageSide)
    __builtin_trap();
  for (std::size_t k = 0; k < brix::VAVLUT.size(); ++k)
    if (!std::isfinite(brix::VAVLUT[k]) || (k % brix::ncdf != 0 && brix::VAVLUT[k] < brix::VAVLUT[k - 1]))
      __builtin_trap();  // a loss no quantile has was taken
  readAtPoints();
  int nk, nb, ncdf;
  brix::getVavilovLUTShape(nk, nb, ncdf);
  // The refined table holds (5 nk - 4)(5 nb - 4) ncdf values: keep it within the fuzzers' allocation limit.
  if (5 * static_cast<uint64_t>(nk) * 5 * static_cast<uint64_t>(nb) * static_cast<uint64_t>(ncdf) <= (16u << 20)) {
    brix::inflateVavilovLUT();
    readAtPoints();
  }
  return 0;
}
