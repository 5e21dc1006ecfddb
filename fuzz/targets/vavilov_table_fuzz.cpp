// The Vavilov quantile table file: parsed, then read at a few points as the transport and the device
// program read it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "fuzz_support.h"
#include "vavilov/vavilov_table.h"

using namespace brix::vavilov_gen;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  try {
    const VavilovTable t = parseVavilovLut(bytes, "Vavilov_v01.lut");
    for (double kappa : {0.005, 0.01, 1.0936, 10.0, 20.0})
      for (double beta2 : {1e-5, 0.0053876, 1.0})
        for (double u : {0.0, 0.746512, 1.0}) {
          lookupLinearKappa(t, kappa, beta2, u);
          lookupLogKappa(t, kappa, beta2, u);
        }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
