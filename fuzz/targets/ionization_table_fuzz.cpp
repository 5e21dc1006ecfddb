// The numeric tables of the ionization-detail database (two header lines, then rows of numbers): read as
// the ionization-detail set-up reads the database and its delta-electron companion, and checked as it checks
// their rows (rows it takes lie on a rising energy axis and hold finite numbers, else the target traps).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "physics/ionization_detail_manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brix::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path =
      brix::fuzz::writeScratchFile("BRIXID.db", std::string(reinterpret_cast<const char*>(data), size));
  for (int skip : {0, 2}) {
    std::vector<int> lines;
    const std::vector<std::vector<double>> rows = brix::loadtxt(path, skip, &lines);
    if (rows.empty() || lines.size() != rows.size()) continue;
    for (bool delta : {false, true}) {
      if (!brix::ionizationTableProblem(rows, lines, path, {"E", "Q"}, delta).empty()) continue;
      // Rows the checks take lie on a rising energy axis, every value finite in single precision.
      for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!(rows[r][0] > 0) || (r > 0 && !(rows[r][0] > rows[r - 1][0]))) __builtin_trap();
        for (double v : rows[r])
          if (!std::isfinite(static_cast<float>(v))) __builtin_trap();
      }
    }
  }
  return 0;
}
