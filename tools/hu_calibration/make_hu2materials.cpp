// brix_make_hu2materials <output.txt>: writes the built-in HU calibration (see hu_calibration.h).
#include <cstdio>
#include <exception>

#include "hu_calibration.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brix_make_hu2materials <output.txt>\n");
    return 1;
  }
  try {
    const std::string error = brix::writeHUCalibration(argv[1]);
    if (!error.empty()) {
      std::fprintf(stderr, "brix_make_hu2materials: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brix_make_hu2materials: %s\n", e.what());
    return 1;
  }
  return 0;
}
