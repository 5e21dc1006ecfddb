// The end of a delivery phase, as the results see it: its plane-crossing scorers are written to
// score/<sub-folder> of the output directory, and reset when the phase asks for it. The delivery manager
// (beam/) calls it; it sits with the results it writes.
#include <iostream>

#include "beam/delivery_manager.h"
#include "beam/delivery_messages.h"
#include "core/path_utils.h"
#include "output/plane_crossing_scorers.h"

namespace brix {

void DeliveryManager::processEndOfPhase() {
  if (currPhase < 0 || currPhase >= static_cast<int32_t>(phases.size())) return;
  const DeliveryPhase& phase = phases[static_cast<std::size_t>(currPhase)];
  if (delivery::verbosity() > 4) std::cout << "Processing end of phase: " << currPhase << "\n";
  if (phase.lSavePXS) {
    if (delivery::verbosity() > 4) std::cout << "Saving PXS to folder " << phase.subfolder << "\n";
    // The folder was checked by save_scorers: it stays inside the output directory.
    writePlaneCrossingScorers(joinPath("score", phase.subfolder));
  }
  if (phase.lResetPXS) resetPlaneCrossingScorers();
}

}  // namespace brix
