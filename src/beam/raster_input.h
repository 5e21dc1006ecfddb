// Primaries read from a raster input file instead of being sampled from pencil beams.
#pragma once

#include <string>

namespace brix {

//! Reads the raster file named by the one "rasterInput" definition of the input. Declared for the set-up;
//! the reader comes with the raster source, and until then a raster input stops the run with a message.
void initRasterInput(const std::string& definition);

}  // namespace brix
