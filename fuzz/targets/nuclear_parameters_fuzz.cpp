// The engine's proton nuclear parameter tables (rows of 11 numbers): read for the row counts of the shipped
// targets and for the count the text suggests, prepared (leading zero row, trailing row) and interpolated
// below, inside and above the table, as the nuclear set-up and the transport do. What the reader takes gives
// finite parameters, cross sections not below 0 and deuteron factors from 0 to 1 (else the target traps).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "physics/nuclear_inelastic_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::min<std::size_t>(std::count(text.begin(), text.end(), '\n'), 4096));
  static float table[brix::kNucTableCapacity][brix::kNucColumns];
  for (int rows : {0, 1, 36, 45, lines, lines + 1, brix::kNucTableCapacity - 2, brix::kNucTableCapacity - 1}) {
    std::string error;
    if (!brix::readNucTable(text, table, rows, "data/nuc/C12.txt", error)) continue;
    int n = rows;
    brix::manipulateTable(table, n);
    float out[brix::kNucColumns];
    for (float T : {-1.0f, 0.0f, 5.0f, 100.0f, 250.0f, 1e30f}) {
      brix::getNucParameters(table, n, T, out);
      if (T >= 0 && T < 1e30f) {  // inside the prepared table's energies: an interpolation between its rows
        for (float v : out)
          if (!std::isfinite(v)) __builtin_trap();
        if (out[2] < 0 || out[5] < 0 || out[5] > 1) __builtin_trap();
      }
      brix::getNucParameter(table, n, T, brix::kNucColumns - 1);
    }
  }
  return 0;
}
