// The optimise-only mode ("-optimizeOnly"): the run is set up as usual, then the pencil-beam weights are
// fitted to the plan's dose goals instead of delivering a dose. Without a planning target there is nothing
// to fit, so the mode stops right after the set-up, before any particle is tracked.
#include "app/startup.h"
#include "core/roi_settings.h"
#include "radiobiology/optimizer.h"

namespace brix {

void startOptimizeOnly() {
  lOptimizeOnly = true;
  optConv = 1e-4;
  optScalingFactor = 1.0;
  optIterMax = 5000;
  requirePlanningROIs();
  stopNotAvailable("the tracking pass of the optimise-only mode (it stores each pencil beam's influence column "
                   "for the optimiser, which then writes the fitted weights as a plan file)");
}

}  // namespace brix
