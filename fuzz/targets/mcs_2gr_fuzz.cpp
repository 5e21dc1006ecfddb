// The engine's seven scattering tables of the double-Gaussian-plus-Rutherford model: read from their texts
// (parts of the input separated by "\n----\n"; a missing part repeats the last one), copied into the device
// block and looked up over the tracking range, as the scattering set-up and the transport do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "physics/mcs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  static std::vector<char> deviceBlock(brix::kMcsGpuTableBytes);
  brix::MCSTAB = deviceBlock.data();
  brix::MCSTABsize = brix::kMcsGpuTableBytes;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = brix::fuzz::splitParts(data, size, 7);
  std::string_view texts[7];
  for (std::size_t k = 0; k < 7; ++k) texts[k] = parts[k < parts.size() ? k : parts.size() - 1];
  std::string error;
  if (!brix::loadMCSTables2GR(texts, brix::kMcsTableEntries, error)) return 0;
  float out[7];
  for (float T : {1.0f, 1.5f, 70.0f, 235.9f, 236.0f})
    for (float logStep : {-4.0f, -2.25f, 0.0f, 1.0f}) brix::getMCSParameters_2GR(T, logStep, out);
  return 0;
}
