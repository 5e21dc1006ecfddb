// The engine's seven scattering tables of the double-Gaussian-plus-Rutherford model: read from their texts
// (parts of the input separated by "\n----\n"; a missing part repeats the last one), copied into the device
// block and looked up over the tracking range, as the scattering set-up and the transport do. A table the
// reader takes holds probabilities, widths and tail parameters of a distribution (else the target traps).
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
  // What the reader takes is a scattering distribution in every cell (sigma_c after its calibration of 1.06).
  for (int j = 0; j < brix::kMcsRows; ++j)
    for (int i = 0; i < brix::kMcsCols; ++i) {
      const float w1 = brix::weight1_2GR[j][i], w2 = brix::weight2_2GR[j][i];
      if (!(w1 > 0 && w1 <= 1 && w2 >= 0 && w1 + w2 <= 1 + brix::kMcsProbabilitySlack) ||
          !(brix::sigma_c_2GR[j][i] >= 0 &&
            brix::sigma_c_2GR[j][i] <= 1.06f * brix::kMaxMcsWidth * 1.0001f) ||
          !(brix::sigma_t_2GR[j][i] >= 0 && brix::sigma_t_2GR[j][i] <= brix::kMaxMcsWidth) ||
          !(brix::b_2GR[j][i] > 0) ||
          !(brix::m_2GR[j][i] > 0.5f && brix::m_2GR[j][i] <= brix::kMaxMcsTailExponent))
        __builtin_trap();
    }
  float out[7];
  for (float T : {1.0f, 1.5f, 70.0f, 235.9f, 236.0f})
    for (float logStep : {-4.0f, -2.25f, 0.0f, 1.0f}) brix::getMCSParameters_2GR(T, logStep, out);
  return 0;
}
