// The nuclear event libraries: the library checks, then every event read back.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "event_library.h"
#include "fuzz_support.h"

using namespace brix::nucdata;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

// The bytes are copied into a vector for the reader; only runtime_error is caught, so any other
// exception still stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<char> bytes(data, data + size);
  try {
    const EventLibraryHeader h = checkEventLibrary(bytes, "libEvents_p_C12.dat");
    // The header's own counts set the loops: every bin and event index inside nbin by neventbin is
    // read back, and a count of zero or less reads nothing.
    for (int b = 0; b < h.nbin; ++b)
      for (int k = 0; k < h.neventbin; ++k) readLibraryEvent(bytes, b, k);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
