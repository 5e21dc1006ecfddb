#include "beam/raster_input.h"

#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"

namespace brix {

void initRasterInput(const std::string& definition) {
  std::cerr << redcolor << "rasterInput = " << definition << "\n"
            << "Primaries from a raster input file are not available in this version of the engine." << normalcolor
            << "\n";
  haltWithError();
}

}  // namespace brix
