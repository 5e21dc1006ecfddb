// The optimiser's window onto the pencil beams. The pencil-beam record and the influence columns that
// tracking stores in it come with the beam model and the in-memory influence matrices; until then these
// calls stop the run honestly instead of optimising nothing.
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "radiobiology/optimizer.h"

namespace brix {

namespace {

[[noreturn]] void columnsNotAvailable() {
  std::cout.flush();
  std::cerr
      << redcolor
      << "brix: not available in this build: the pencil beams' stored influence columns. The run stops here."
      << normalcolor << "\n"
      << std::flush;
  haltWithError();
}

}  // namespace

OptimizerBeams collectPencilBeamColumns() {
  columnsNotAvailable();
}

void setPencilBeamFluence(std::size_t, float) {
  columnsNotAvailable();
}

}  // namespace brix
