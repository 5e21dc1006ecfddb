// brix_vavilov_lut <output.lut> [nk nb ncdf]: computes the Vavilov quantile table and writes it.
// The shipped table (data/fluc/Vavilov_v01.lut) is made with the default shape.
#include "common/tool_arguments.h"
#include "vavilov_table.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_vavilov_lut <output.lut> [nk nb ncdf]\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_vavilov_lut", kUsage); status >= 0)
    return status;
  if (argc != 2 && argc != 5) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  brix::vavilov_gen::VavilovTableShape shape;
  if (argc == 5) {
    shape.nk = std::atoi(argv[2]);
    shape.nb = std::atoi(argv[3]);
    shape.ncdf = std::atoi(argv[4]);
  }
  try {
    if (!brix::vavilov_gen::fitsDeviceImageLimits(shape)) {
      std::fprintf(stderr, "brix_vavilov_lut: shape %d x %d x %d exceeds the device image limits\n", shape.nk,
                   shape.nb, shape.ncdf);
      return 1;
    }
    brix::vavilov_gen::writeVavilovLut(argv[1], brix::vavilov_gen::buildVavilovTable(shape));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brix_vavilov_lut: %s\n", e.what());
    return 1;
  }
  return 0;
}
