// The proton nuclear tables (rows of 11 values): parsed for the row counts of the shipped targets and for
// the row count the text itself suggests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "proton_nuclear_tables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(std::min<std::size_t>(std::count(text.begin(), text.end(), '\n'), 4096));
  for (int rows : {0, 1, 37, lines, lines + 1}) {
    try {
      brix::nucdata::parseNuclearTableText(text, rows, "C12.txt");
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
