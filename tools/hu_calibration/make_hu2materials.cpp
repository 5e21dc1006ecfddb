// brix_make_hu2materials <output.txt>: writes the built-in HU calibration (see hu_calibration.h).
#include <cstdio>
#include <exception>

#include "common/tool_arguments.h"
#include "hu_calibration.h"

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_make_hu2materials <output.txt>\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_make_hu2materials", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // Building the table can throw, for example on a composition without any element; the catch
  // prints that as a message and exits with status 1.
  try {
    // The returned message already names the path, so only the tool name is added in front of it.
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
